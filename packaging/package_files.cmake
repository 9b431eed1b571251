# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the files it has installed for
# each package, before it packs them: the files that only one kind of
# package has, or has in a place of its own.
#   .deb: the zsh completion where Debian's zsh looks (vendor-completions),
#         and lintian's overrides, which mean something only in a .deb;
#   .rpm: the license as %license, where rpm keeps licenses, and no Debian
#         changelog (rpm has its own, packaging/rpm-changelog).
# copy FROM TO: a plain file of the package, whatever the source's mode.
function(copy from to)
  file(COPY_FILE ${from} ${to})
  file(CHMOD ${to} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(CPACK_GENERATOR STREQUAL "DEB")
    set(zsh ${root}/share/zsh)
    if(EXISTS ${zsh}/site-functions)
      file(MAKE_DIRECTORY ${zsh}/vendor-completions)
      file(RENAME ${zsh}/site-functions/_vorn ${zsh}/vendor-completions/_vorn)
      file(REMOVE_RECURSE ${zsh}/site-functions)
    endif()
    file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
    copy(${CPACK_VORN_SOURCE_DIR}/packaging/${component}.lintian-overrides
         ${root}/share/lintian/overrides/${component})
  elseif(CPACK_GENERATOR STREQUAL "RPM")
    file(MAKE_DIRECTORY ${root}/share/licenses/${component})
    copy(${CPACK_VORN_SOURCE_DIR}/LICENSE ${root}/share/licenses/${component}/LICENSE)
    file(REMOVE ${root}/share/doc/${component}/changelog.gz)
  endif()
endforeach()
