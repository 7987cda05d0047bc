# Debian packages found through pkg-config or their CMake files. tools/debian-packages.txt lists them.
find_package(PkgConfig REQUIRED)
find_package(tl-expected REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
find_package(Threads REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Image decoding (platform/vesk_ui/decode).
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(LIBGIF REQUIRED IMPORTED_TARGET libgif)

# Only the window system and the media engine (platform/) use these; they are looked up only when a folder asks.
macro(zuno_find_qt)
  find_package(Qt6 REQUIRED COMPONENTS Gui DBus)
  # The launcher asks the X server whether it answers before Qt's X plugin tries (which ends the process).
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
endmacro()
macro(zuno_find_gstreamer)
  pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
  # The video sink scales and converts the decoded frames with FFmpeg's libswscale.
  pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
endmacro()
