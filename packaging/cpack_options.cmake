# Read by cpack for each generator it runs.
if(CPACK_GENERATOR STREQUAL "RPM")
  # lintian's overrides mean nothing to rpm.
  set(CPACK_RPM_VORN_USER_FILELIST "%exclude /usr/share/lintian/overrides/vorn")
  set(CPACK_RPM_VORND_USER_FILELIST "%exclude /usr/share/lintian/overrides/vornd")
endif()
