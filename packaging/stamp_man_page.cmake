# Writes a man page with the version and date of this build in its .TH line,
# so that the pages say the release they came with.
# cmake -DIN=PAGE -DOUT=FILE -DVERSION=X.Y.Z -DDATE=YYYY-MM-DD -P stamp_man_page.cmake
file(READ ${IN} page)
string(REGEX REPLACE "(^|\n)(\\.TH [^ \n]+ [0-9]+) [^ \n]+ \"vorn [^\"\n]*\"" "\\1\\2 ${DATE} \"vorn ${VERSION}\"" stamped "${page}")
if(stamped STREQUAL page AND NOT page MATCHES "\\.TH [^ \n]+ [0-9]+ ${DATE} \"vorn ${VERSION}\"")
  message(FATAL_ERROR "${IN}: no .TH line of the form .TH NAME SECTION DATE \"vorn VERSION\"")
endif()
file(WRITE ${OUT} "${stamped}")
