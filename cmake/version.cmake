# The one version of the programs, the packages and the man pages. Set it with
# -DVORN_VERSION=X.Y.Z; otherwise it is this default.
set(VORN_VERSION 0.1.0 CACHE STRING "The version of vorn and vornd")
