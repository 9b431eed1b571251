# The architectures vorn is built for: Debian's name and the GNU triplet of
# its cross compiler ("native" for this machine's own, amd64). Sourced.
vornArches=(amd64 arm64 armhf riscv64 ppc64el s390x)
declare -A vornTriplet=(
  [amd64]=native
  [arm64]=aarch64-linux-gnu
  [armhf]=arm-linux-gnueabihf
  [riscv64]=riscv64-linux-gnu
  [ppc64el]=powerpc64le-linux-gnu
  [s390x]=s390x-linux-gnu
)
# qemu-user's name for each target's processor.
declare -A vornQemu=([arm64]=aarch64 [armhf]=arm [riscv64]=riscv64 [ppc64el]=ppc64le [s390x]=s390x)

# toolchain_options ROOT ARCH: the cmake options that select the compiler.
toolchain_options() {
  local triplet=${vornTriplet[$2]:?unknown architecture $2}
  [ "$triplet" = native ] || printf '%s\n' "-DCMAKE_TOOLCHAIN_FILE=$1/cmake/$triplet.cmake"
}

# emulator_words ARCH: how this machine runs the target's programs (nothing
# for its own).
emulator_words() {
  local triplet=${vornTriplet[$1]}
  [ "$triplet" = native ] || printf '%s\n' "qemu-${vornQemu[$1]}-static" -L "/usr/$triplet"
}
