# Installs the build tree BUILD into a fresh prefix WORK/usr and runs the installed program
# there, so it must find its own files (logos, partner logos, map layers, the 3-D view's
# three.js) in share/cindral-ground/ as an installed copy does, not in the build tree.
# Run with: cmake -DBUILD=... -DWORK=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/usr)
set(data ${prefix}/share/cindral-ground/resources)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} ended with ${status}:\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

set(missing "")
foreach(file bin/cindral-ground share/doc/cindral-ground/README.md)
  if(NOT EXISTS ${prefix}/${file})
    string(APPEND missing "  ${file}\n")
  endif()
endforeach()
foreach(file CindralTransparentLogoGrayDark.bmp NewTarvoLogoJetGray.bmp Brisa_Logo.png
             GeoData system_logo.svg)
  if(NOT EXISTS ${data}/${file})
    string(APPEND missing "  share/cindral-ground/resources/${file}\n")
  endif()
endforeach()
# three.js is copied into the build tree only when scripts/setup.sh installed it.
if(EXISTS ${BUILD}/resources/three/build/three.module.js
   AND NOT EXISTS ${data}/three/build/three.module.js)
  string(APPEND missing "  share/cindral-ground/resources/three/build/three.module.js\n")
endif()
file(GLOB scripts ${data}/*.py)
if(missing OR scripts)
  message(FATAL_ERROR "The install into ${prefix} lacks:\n${missing}or holds scripts: ${scripts}")
endif()

# The installed program, away from the build tree, makes a mission's worlds: their partner
# logos can only come from the installed files.
set(program ${prefix}/bin/cindral-ground)
set(env ${CMAKE_COMMAND} -E env HOME=${WORK} XDG_CONFIG_HOME=${WORK})
run(${env} ${program} simulate --runs 1 --lines 300 ${WORK}/disc)
run(${env} ${program} process --input ${WORK}/disc --output ${WORK}/out --ortho --vrml)
file(GLOB logos RELATIVE ${WORK}/out/vrml ${WORK}/out/vrml/*_Logo.png)
file(GLOB shipped RELATIVE ${data} ${data}/*_Logo.png)
list(SORT logos)
list(SORT shipped)
if(NOT logos OR NOT logos STREQUAL shipped)
  message(FATAL_ERROR "The installed program's worlds carry the partner logos \"${logos}\", "
                      "not the installed \"${shipped}\"")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "Installed into a temporary prefix and ran from there")
