# tarnwick_version_block(<target> SCRIPT <script.rc.in>)
#
# Makes <target>, an object library that carries a program's version resource: link it into an executable
# (target_link_libraries(<exe> PRIVATE <target>)) and GetFileVersionInfoA finds the resource in that file.
# The script is a resource script with a VERSIONINFO statement, configured first (@PROJECT_VERSION@ and the
# like are replaced). On Windows it is compiled as an ordinary resource; elsewhere tarnwick-versiongen turns
# it into the binary block, which goes into an ELF section of its own.
function(tarnwick_version_block target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SCRIPT" "")
  if(NOT arg_SCRIPT)
    message(FATAL_ERROR "tarnwick_version_block(${target}): SCRIPT is required")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${arg_SCRIPT} ${script} @ONLY)

  if(WIN32)
    add_library(${target} OBJECT ${script})
  else()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.c)
    add_custom_command(
      OUTPUT ${source}
      COMMAND tarnwick-versiongen ${script} --c ${source}
      DEPENDS tarnwick-versiongen ${script}
      COMMENT "Generating the version block ${target}"
      VERBATIM)
    add_library(${target} OBJECT ${source})
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()
