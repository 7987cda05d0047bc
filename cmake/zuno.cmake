# zuno_library(<target> [DEPS <targets or imported libraries>...] [PRIVATE_DEPS ...])
# Builds one static library from every .cpp of the calling folder. A folder sees only its own headers and
# those of the libraries it depends on: its include root is a folder of links to its own headers alone (not to
# its sub-folders), so an include of a header it may not use fails to compile. tools/check-deps.py checks the
# compiler's dependency records of every object against the same lists and refuses cycles.
function(zuno_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    zuno_stage_headers(${target} PUBLIC)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    zuno_stage_headers(${target} INTERFACE)
  endif()
  zuno_record_library(${target} "${ARG_DEPS};${ARG_PRIVATE_DEPS}")
endfunction()

# zuno_stage_headers(<target> <PUBLIC|INTERFACE>)
# Gives the target an include root of its own: <build>/include/<target>/<folder>/<header> links to the headers
# of the calling folder, so "lib/base/result.h" is found only by lib_base and by what depends on it.
function(zuno_stage_headers target scope)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${stage}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${stage})
endfunction()

# Each library's folder and declared dependencies, written to <build>/zuno-libraries.txt for the dependency
# check: one line "target folder dep dep ...".
function(zuno_record_library target deps)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(line "${target} ${folder}")
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^(lib|platform|src)_")
      string(APPEND line " ${dep}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZUNO_LIBRARY_LINES "${line}")
endfunction()

function(zuno_write_library_graph)
  get_property(lines GLOBAL PROPERTY ZUNO_LIBRARY_LINES)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/zuno-libraries.txt "${text}\n")
endfunction()
