# The build holds the layers (scripts/check-layers.sh holds the rules):
#
# - Each library of the program has an include root of its own in the build tree,
#   build/include/<library>/, which holds links to its own headers under their paths in the source
#   tree ("platform/db/MSQuery.h"), and is its only public include directory. A file sees the headers
#   of the libraries its target links and no others: an include of a layer it may not use names a
#   file that its compiler cannot find. layer_include_root(<target>) after add_library declares it;
#   every header of the library must be among the target's sources.
# - Every target's links are written to build/layers/links.txt at configure time, which the check
#   reads (layer_write_links, at the end of the top-level CMakeLists.txt): a library of the program
#   that links a Qt module or a system library its layer may not use, or a library of a layer above
#   it, fails the build.

function(layer_include_root target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Made anew at each configure, so that a header taken out of the library is gone from it too.
  file(REMOVE_RECURSE ${root})
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(h|hh|hpp|hxx|inc)$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    get_filename_component(folder ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${path} ${root}/${relative} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# Every target of the folder and the folders below it.
function(layer_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subfolders)
    layer_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# One line per target: its name, its folder in the source tree, then what it links (its own and its
# users' link items: LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES), generator expressions reduced to
# the names inside them.
function(layer_write_links file)
  layer_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    if(folder STREQUAL "")
      set(folder ".")
    endif()
    set(items "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(linked ${target} ${property})
      if(linked)
        list(APPEND items ${linked})
      endif()
    endforeach()
    set(names "")
    foreach(item IN LISTS items)
      # $<LINK_ONLY:x>, $<BUILD_INTERFACE:x>, $<TARGET_OBJECTS:x> and the like: the name inside.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" item "${item}")
      string(REGEX REPLACE "^::@\\(.*\\);?" "" item "${item}")
      if(item STREQUAL "" OR item MATCHES "[<>$ ]")
        continue()
      endif()
      list(APPEND names ${item})
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(JOIN names " " joined)
    string(APPEND text "${target} ${folder} ${joined}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# loadable_module(<target> OUTPUT_NAME <name> SOURCES <source>...): a module that a program opens while it
# runs (vcl::ModuleEntry), so that what only it needs is not loaded at the start. Built as
# lib/tarnwick/modules/<name>.so beside bin/ and installed at the same place under the prefix; only its
# entry point is exported, and its own copies of what it links resolve to themselves, never to a
# program's symbols of the same name (GNU ld's options; a Windows DLL and a macOS bundle bind to
# themselves anyway). Link what it is made of with target_link_libraries(<target> PRIVATE ...).
function(loadable_module target)
  cmake_parse_arguments(PARSE_ARGV 1 module "" "OUTPUT_NAME" "SOURCES")
  add_library(${target} MODULE ${module_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${module_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${TARNWICK_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${TARNWICK_MODULE_DIR} COMPONENT program)
endfunction()
