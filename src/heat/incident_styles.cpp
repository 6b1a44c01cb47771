/*
 * Holds the look of each heat class and writes it out as QGIS and SLD style documents and as hex
 * and KML colours. StyleOf is the one source of colours and widths: QmlStyle and SldStyle both
 * start from it, so a change there reaches both formats. The functions keep no state and can be
 * called in any order.
 */
#include "heat/incident_styles.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "util/markup_text.h"

namespace cg {
namespace {

// Components run from 0 to 255 with alpha last, as in "230,0,0,190".
std::string QgisColour(const Rgba& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

// %g drops trailing zeros, so 0.80 is written "0.8" and 1.0 is written "1".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A QGIS symbol layer's properties, in both the form QGIS 3.26 and later read (Option) and the
// older one (prop).
std::string SymbolLayer(const char* layer_class,
                        const std::vector<std::pair<std::string, std::string>>& props) {
  std::string xml = std::string("<layer class=\"") + layer_class +
                    "\" enabled=\"1\" locked=\"0\" pass=\"0\"><Option type=\"Map\">";
  for (const auto& [k, v] : props) {
    xml += "<Option type=\"QString\" name=\"" + k + "\" value=\"" + XmlText(v) + "\"/>";
  }
  xml += "</Option>";
  // Repeats the same pairs in the older form. Values are escaped but keys are not, so keys must be
  // plain names.
  for (const auto& [k, v] : props) xml += "<prop k=\"" + k + "\" v=\"" + XmlText(v) + "\"/>";
  return xml + "</layer>";
}

}  // namespace

// The values are positional: fill, line, line width in mm, point size in mm. An alpha of 0 in the
// fill, as for the perimeter, means outline only, and both style writers test for it. The point
// size is zero except for isolated sources, which are drawn as markers.
HeatStyle StyleOf(HeatClass heat_class) {
  switch (heat_class) {
    case HeatClass::kPerimeter:
      return {{255, 0, 0, 0}, {255, 0, 0, 255}, 0.8, 0.0};
    case HeatClass::kIntense:
      return {{230, 0, 0, 190}, {160, 0, 0, 255}, 0.2, 0.0};
    case HeatClass::kScattered:
      return {{255, 140, 0, 170}, {200, 100, 0, 255}, 0.2, 0.0};
    case HeatClass::kIsolated:
      return {{255, 230, 0, 255}, {220, 0, 0, 255}, 0.4, 2.4};
  }
  // Reached only by a value outside the four classes, which gets a default style.
  return {};
}

// Alpha goes last when asked for: {160, 0, 0, 255} gives "#A00000FF", or "#A00000" without it.
std::string HexColour(const Rgba& c, bool with_alpha) {
  char text[16];
  if (with_alpha) {
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
  } else {
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  }
  return text;
}

// KML orders the bytes alpha, blue, green, red, the reverse of the struct: {255, 140, 0, 170}
// gives "aa008cff".
std::string KmlColour(const Rgba& c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.a, c.b, c.g, c.r);
  return text;
}

std::string QmlStyle(HeatClass heat_class) {
  const HeatStyle s = StyleOf(heat_class);
  std::string symbol;
  // Isolated sources are points and need a marker symbol; the other classes are areas and need a
  // fill symbol.
  if (heat_class == HeatClass::kIsolated) {
    symbol = "<symbol type=\"marker\" name=\"0\" alpha=\"1\" clip_to_extent=\"1\">" +
             SymbolLayer("SimpleMarker", {{"name", "circle"},
                                          {"color", QgisColour(s.fill)},
                                          {"outline_color", QgisColour(s.line)},
                                          {"outline_width", Number(s.line_mm)},
                                          {"outline_width_unit", "MM"},
                                          {"size", Number(s.point_mm)},
                                          {"size_unit", "MM"}}) +
             "</symbol>";
  } else {
    // A fill with alpha 0 becomes the brush style "no", so the perimeter shows the map beneath it
    // and only its outline is drawn.
    symbol = "<symbol type=\"fill\" name=\"0\" alpha=\"1\" clip_to_extent=\"1\">" +
             SymbolLayer("SimpleFill", {{"color", QgisColour(s.fill)},
                                        {"style", s.fill.a == 0 ? "no" : "solid"},
                                        {"outline_color", QgisColour(s.line)},
                                        {"outline_style", "solid"},
                                        {"outline_width", Number(s.line_mm)},
                                        {"outline_width_unit", "MM"}}) +
             "</symbol>";
  }
  return "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
         "<qgis version=\"3.22.0\" styleCategories=\"Symbology|Labeling\">"
         "<renderer-v2 type=\"singleSymbol\" symbollevels=\"0\" forceraster=\"0\" "
         "enableorderby=\"0\"><symbols>" +
         symbol + "</symbols></renderer-v2><blendMode>0</blendMode></qgis>\n";
}

std::string SldStyle(HeatClass heat_class) {
  const HeatStyle s = StyleOf(heat_class);
  const auto css = [](const char* name, const std::string& value) {
    return std::string("<se:SvgParameter name=\"") + name + "\">" + value + "</se:SvgParameter>";
  };
  // SLD sizes without a unit are pixels, so millimetres are multiplied by 3.78: the perimeter's
  // 0.8 mm line becomes 3.024. The point size below is converted the same way.
  const std::string stroke = "<se:Stroke>" + css("stroke", HexColour(s.line, false)) +
                             css("stroke-width", Number(s.line_mm * 3.78)) + "</se:Stroke>";
  // Without a Fill element the shape stays unfilled, which is what alpha 0 asks for. Otherwise the
  // opacity is written apart from the colour, as a fraction: 190 becomes 0.745098.
  const std::string fill = s.fill.a == 0
                               ? ""
                               : "<se:Fill>" + css("fill", HexColour(s.fill, false)) +
                                     css("fill-opacity", Number(s.fill.a / 255.0)) + "</se:Fill>";
  const std::string symbolizer =
      heat_class == HeatClass::kIsolated
          ? "<se:PointSymbolizer><se:Graphic><se:Mark><se:WellKnownName>circle</se:WellKnownName>" +
                fill + stroke + "</se:Mark><se:Size>" + Number(s.point_mm * 3.78) +
                "</se:Size></se:Graphic></se:PointSymbolizer>"
          : "<se:PolygonSymbolizer>" + fill + stroke + "</se:PolygonSymbolizer>";
  // The name inside the document comes from HeatLayerName, so the style carries the name of the
  // layer it belongs to.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\" "
         "xmlns:se=\"http://www.opengis.net/se\" version=\"1.1.0\"><NamedLayer><se:Name>" +
         std::string(HeatLayerName(heat_class)) +
         "</se:Name><UserStyle><se:FeatureTypeStyle><se:Rule>" + symbolizer +
         "</se:Rule></se:FeatureTypeStyle></UserStyle></NamedLayer></StyledLayerDescriptor>\n";
}

}  // namespace cg
