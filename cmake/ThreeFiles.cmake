# three.js for the window's 3-D view: the few module files the viewer page imports, copied from
# the npm package (third_party/three, installed by scripts/setup.sh) into resources/three/ beside
# the program, which serves them itself (no internet).
set(CG_THREE_PACKAGE ${CMAKE_SOURCE_DIR}/third_party/three/node_modules/three)
set(CG_THREE_FILES
    build/three.module.js
    build/three.core.js
    examples/jsm/loaders/VRMLLoader.js
    examples/jsm/libs/chevrotain.module.min.js
    examples/jsm/controls/OrbitControls.js
    LICENSE)
if(EXISTS ${CG_THREE_PACKAGE}/build/three.module.js)
  set(three_commands)
  foreach(file IN LISTS CG_THREE_FILES)
    list(APPEND three_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
         ${CG_THREE_PACKAGE}/${file} ${CMAKE_BINARY_DIR}/resources/three/${file})
  endforeach()
  add_custom_target(cg_three ALL ${three_commands} COMMENT "Copying three.js for the 3-D view")
  add_dependencies(cg_three cg_resources)
  add_dependencies(cindral-ground cg_three)
else()
  message(WARNING "three.js is not installed (run scripts/setup.sh): the window's 3-D view will "
                  "say so instead of showing worlds")
endif()
