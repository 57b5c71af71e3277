# Debian packages the build needs, sourced by the run and test scripts.
ZK_BUILD_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev fonts-ipafont-gothic
  libfluidsynth-dev timgm6mb-soundfont libpng-dev zlib1g-dev libjpeg62-turbo-dev libmpg123-dev libvorbis-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev)
# libmp3lame-dev: MP3 test data only.
# xvfb, libxtst-dev: the game's end-to-end test (a display and synthetic input).
# libcurl4-openssl-dev: the HTTP download benchmark's peer only.
# libsdl2-image-dev, libsdl2-ttf-dev, libstb-dev: peers of the decoders' and fonts' benchmarks.
ZK_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libpixman-1-dev libmp3lame-dev xvfb libxtst-dev
  libcurl4-openssl-dev libsdl2-image-dev libsdl2-ttf-dev libstb-dev)
ZK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
