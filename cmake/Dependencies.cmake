# Outside libraries, found once for every target.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  log log_setup regex thread filesystem iostreams serialization locale
  program_options date_time chrono system)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)
find_package(JPEG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
