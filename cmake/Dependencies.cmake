# Outside libraries, found once for every target.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  log log_setup regex thread filesystem iostreams serialization locale
  program_options date_time chrono system coroutine context)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)
find_package(JPEG REQUIRED)
# OpenCV's CMake package ships only with libopencv-dev, which pulls in every
# module and their dependencies; without it the three modules the face
# detection uses are found directly, under the targets the package defines.
find_package(OpenCV 4 QUIET COMPONENTS core imgproc objdetect)
if(NOT OpenCV_FOUND)
  find_path(OPENCV4_INCLUDE_DIR opencv2/objdetect.hpp PATH_SUFFIXES opencv4 REQUIRED)
  foreach(module core imgproc objdetect)
    find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
    add_library(opencv_${module} UNKNOWN IMPORTED)
    set_target_properties(opencv_${module} PROPERTIES
      IMPORTED_LOCATION ${OPENCV_${module}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${OPENCV4_INCLUDE_DIR})
  endforeach()
endif()
find_package(nlohmann_json 3 REQUIRED)

# HTTP client and photo import.
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The public-suffix list that keeps cookies off shared suffixes: libpsl
# with Debian's list (the publicsuffix package).
pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)

# Update packages: 7z archives through libarchive, ZIP archives through minizip.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

# The desktop application.
if(CORVANE_BUILD_APP)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Qml Quick QuickTest Test Xml)
  # The preview's audio output: PortAudio through its C++ binding.
  pkg_check_modules(PORTAUDIOCPP REQUIRED IMPORTED_TARGET portaudiocpp)
endif()
