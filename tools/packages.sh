# Debian packages the build needs, sourced by the run and test scripts.
ZK_BUILD_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev fonts-ipafont-gothic)
ZK_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libpixman-1-dev)
ZK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
