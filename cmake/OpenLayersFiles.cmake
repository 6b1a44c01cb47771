# OpenLayers for the window's map: its full build, its style sheet, geotiff.js (its COG reader,
# which the full build takes from the page) and proj4 (which places the
# exports' UTM grids), copied from the npm packages (third_party/openlayers, installed by
# scripts/setup.sh) into resources/ol/ beside the program, which serves them itself (no
# internet).
set(CG_OL_MODULES ${CMAKE_SOURCE_DIR}/third_party/openlayers/node_modules)
set(CG_OL_FILES
    ol/dist/ol.js:ol.js
    ol/ol.css:ol.css
    ol/LICENSE.md:LICENSE-ol.md
    geotiff/dist-browser/geotiff.js:geotiff.js
    geotiff/LICENSE:LICENSE-geotiff
    proj4/dist/proj4.js:proj4.js
    proj4/LICENSE.md:LICENSE-proj4.md)
if(EXISTS ${CG_OL_MODULES}/ol/dist/ol.js AND EXISTS ${CG_OL_MODULES}/proj4/dist/proj4.js)
  set(ol_commands)
  foreach(pair IN LISTS CG_OL_FILES)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 from)
    list(GET parts 1 to)
    list(APPEND ol_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
         ${CG_OL_MODULES}/${from} ${CMAKE_BINARY_DIR}/resources/ol/${to})
  endforeach()
  add_custom_target(cg_openlayers ALL ${ol_commands} COMMENT "Copying OpenLayers for the map")
  add_dependencies(cg_openlayers cg_resources)
  add_dependencies(cindral-ground cg_openlayers)
else()
  message(WARNING "OpenLayers is not installed (run scripts/setup.sh): the window's map will say "
                  "so instead of showing the mission")
endif()
