# The FreeTDS ODBC driver that the program loads unless TARNWICK_ODBC_DRIVER names another one.
find_file(TARNWICK_TDSODBC_DRIVER NAMES libtdsodbc.so libtdsodbc.dylib tdsodbc.dll
  PATHS /usr/lib/x86_64-linux-gnu/odbc /usr/lib/aarch64-linux-gnu/odbc /usr/lib/odbc /usr/local/lib /usr/lib64 /usr/lib
        /opt/homebrew/lib /usr/local/opt/freetds/lib
  NO_DEFAULT_PATH)
if(NOT TARNWICK_TDSODBC_DRIVER)
  message(WARNING "FreeTDS ODBC driver not found; set TARNWICK_ODBC_DRIVER at run time")
  set(TARNWICK_TDSODBC_DRIVER "FreeTDS")
endif()
message(STATUS "ODBC driver: ${TARNWICK_TDSODBC_DRIVER}")
