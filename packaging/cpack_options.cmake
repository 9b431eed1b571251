# Read by cpack for each generator it runs: what differs between the .deb
# and the .rpm is settled here, on the files cpack has installed for each
# package (packaging/package_files.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_files.cmake)
if(CPACK_GENERATOR STREQUAL "RPM")
  # cpack 3.25 asks `${RPM_EXECUTABLE} --suggests` whether rpm knows weak
  # dependencies, but never finds rpm itself: the empty command fails, and it
  # drops Suggests. With rpm named, the question gets its answer (4.12 and
  # later: yes), and the tag stays.
  find_program(RPM_EXECUTABLE rpm)
  # The programs are static: rpm's scan would require rtld(GNU_HASH), a
  # dynamic loader they never use. Their one need is stated (ssh).
  set(CPACK_RPM_PACKAGE_AUTOREQ no)
  set(CPACK_RPM_VORN_USER_FILELIST "%license /usr/share/licenses/vorn/LICENSE")
  set(CPACK_RPM_VORND_USER_FILELIST "%license /usr/share/licenses/vornd/LICENSE")
endif()
