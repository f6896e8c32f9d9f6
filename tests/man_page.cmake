# The manual as configured: dated as the release, the newest entry of the
# changelog (so that a build at any other time writes the same page), and
# pointing at the programs it is used beside.
file(STRINGS ${CHANGELOG} trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" released "${trailer}")
execute_process(COMMAND date -u -d "${released}" +%Y-%m-%d OUTPUT_VARIABLE day
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(READ ${MAN} page)
string(FIND "${page}" ".TH PIM2NB0 1 \"${day}\" \"pim2nb0 ${VERSION}\"" dated)
if(NOT dated EQUAL 0)
  message(FATAL_ERROR "${MAN}: its header is not dated ${day}, the changelog's newest entry")
endif()
string(FIND "${page}" ".SH SEE ALSO\n.BR sha256sum (1),\n.BR cmp (1)\n" see_also)
if(see_also EQUAL -1)
  message(FATAL_ERROR "${MAN}: no SEE ALSO naming sha256sum(1) and cmp(1)")
endif()
