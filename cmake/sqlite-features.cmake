# What the SQLite found offers beyond the calls every build needs. macOS's
# own SQLite leaves out extension loading: sqlite3_enable_load_extension is
# neither declared in its header nor exported by its library, so the call is
# compiled only where both have it.
include(CheckSymbolExists)
include(CMakePushCheckState)
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_INCLUDES ${SQLite3_INCLUDE_DIRS})
set(CMAKE_REQUIRED_LIBRARIES ${SQLite3_LIBRARIES})
set(CMAKE_REQUIRED_QUIET ON)
check_symbol_exists(sqlite3_enable_load_extension "sqlite3.h" VELK_HAVE_SQLITE_ENABLE_LOAD_EXTENSION)
cmake_pop_check_state()
if(VELK_HAVE_SQLITE_ENABLE_LOAD_EXTENSION)
  target_compile_definitions(velk_db PRIVATE VELK_SQLITE_LOAD_EXTENSION_API=1)
else()
  message(STATUS "SQLite without extension loading: relying on sqlite3_db_config alone to keep it off")
endif()
