# zuno_check_unlisted_folders(<listed folders>)
# Stops the configuration when a folder under lib/, platform/ or src/ has a CMakeLists.txt of its own but is not
# listed, so that no library is silently left out of the build. Folders inside a listed folder are that folder's
# business: it lists its own sub-libraries (platform/vesk_ui does, with the same check).
function(zuno_check_unlisted_folders listed)
  file(GLOB_RECURSE lists RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/lib/*/CMakeLists.txt ${PROJECT_SOURCE_DIR}/platform/*/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt)
  foreach(file IN LISTS lists)
    get_filename_component(dir ${file} DIRECTORY)
    set(covered FALSE)
    foreach(candidate IN LISTS listed)
      string(FIND "${dir}/" "${candidate}/" position)
      if(position EQUAL 0)
        set(covered TRUE)
      endif()
    endforeach()
    if(NOT covered)
      message(FATAL_ERROR "The folder ${dir} has a CMakeLists.txt but is not listed in ZUNO_LIBRARY_DIRS")
    endif()
  endforeach()
endfunction()

# zuno_add_listed_folders(<folders>)
# Adds every folder; a folder without a CMakeLists.txt stops the configuration.
function(zuno_add_listed_folders)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "The library folder ${CMAKE_CURRENT_SOURCE_DIR}/${dir} is listed but has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
