// The files the window may fetch besides its own: the products and strip charts the page
// links to with their companions, and nothing else of the input and output directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/beneath_open.h"

namespace cg::web {

// What the job table lets the window fetch.
struct LinkedFiles {
  std::string input_dir;            // ends with '/'
  std::string output_dir;           // ends with '/'
  std::vector<std::string> titles;  // file titles of the logs (file name without extension)
  std::vector<std::string> groups;  // their group names
};

// The file a link asks for (the link is the file's absolute path), opened, when the page may
// link to it: in the input directory a log's strip chart (title + ".tif", any letter case); in
// the output directory, and in its jpeg/, vrml/ and gis/ folders, the files named after a log
// ("<title>_..." or "<title>.<ext>") or its group's mosaic ("<group>_mosaic..."), the files the
// GIS exports and heat maps write for a log or a group in gis/, the partner logos "*_Logo.png"
// of vrml/, and the files in folders of vrml/ and gis/ named so or named as a title or group.
// Never a name that starts with '.'. The file is opened once, by a resolution that no link
// leads out of its directory, and the file reached must pass the same rules by its own name:
// a link named like a product that leads to another file is judged by that file.
struct ProductFile {
  UniqueFd fd;              // open for reading
  std::string path;         // the file reached, links resolved
  std::uint64_t bytes = 0;  // its size when opened
};
std::optional<ProductFile> OpenProductFile(std::string_view request_path,
                                           const LinkedFiles& linked);
// The path of that file (it is closed again); for listings and checks.
std::optional<std::string> ProductFileFor(std::string_view request_path, const LinkedFiles& linked);

// A file of the output directory's gis/ or incident/ folder.
struct GisFile {
  std::string name;  // its name in gis/; "incident/" and its name for an incident package's
  std::string path;  // absolute: the link that fetches it
  std::uint64_t bytes = 0;
};
// The files of the output directory's gis/ folder that the window may fetch (those
// ProductFileFor allows), sorted byte-wise by name; none when the folder does not exist.
std::vector<GisFile> ListGisFiles(const LinkedFiles& linked);
// The list as JSON: the folder and its files' names, links and sizes.
std::string GisFilesJson(const LinkedFiles& linked, const std::vector<GisFile>& files);

struct ContentType {
  std::string mime;
  bool download = false;  // sent as an attachment with its file name
};

// JPEG images and JSON texts (a world's viewpoints) are shown; TIFF images, VRML worlds, KMZ
// overlays, GeoPackages and anything else are downloaded, each with its registered type.
ContentType ContentTypeFor(std::string_view file_name);

// The Content-Disposition header for a download of that file name: a plain-ASCII name with
// quotes and controls replaced, and the exact name in RFC 5987 form.
std::string AttachmentHeader(std::string_view file_name);

struct FolderListing {
  std::string path;                  // the folder, without a trailing separator (the root is "/")
  std::string parent;                // its parent folder; empty for the root
  std::vector<std::string> folders;  // names of its subfolders, sorted byte-wise
};

// True when the text holds a control character (NUL, line breaks, DEL, ...).
bool HasControlCharacter(std::string_view text);

// The subfolders of an absolute folder path (directories only, hidden ones left out);
// nothing when the path is not absolute, holds a control character or is not a readable
// directory.
std::optional<FolderListing> ListSubfolders(std::string_view folder);

// The listing as JSON, with the status text of the folder picker.
std::string FolderListingJson(const FolderListing& listing);

}  // namespace cg::web
