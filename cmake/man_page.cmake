# Writes the man page of PROGRAM to OUT: its --help, then each command's --help.
# cmake -DPROGRAM=path -DNAME=qvreport -DVERSION=0.1 -DOUT=qvreport.1 -P man_page.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()

# Text as roff shows it: backslashes escaped, no line taken for a request.
function(roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  # A line that starts with "." or "'" would be a request (CMake's ^ matches at every
  # replacement, so the first line is handled apart).
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The first line is "NAME: what it does"; the usage line names the program by the path it ran as.
string(REGEX MATCH "^[^\n]*" first "${help}")
string(REGEX REPLACE "^[^:]*: *" "" summary "${first}")
string(REPLACE "${PROGRAM}" "${NAME}" help "${help}")
string(FIND "${help}" "\n" eol)
math(EXPR eol "${eol} + 1")
string(SUBSTRING "${help}" ${eol} -1 body)
roff("${body}" body)
string(TOUPPER "${NAME}" title)
set(page ".TH ${title} 1 \"\" \"qv ${VERSION}\" \"User Commands\"\n.SH NAME\n${NAME} \\- ${summary}\n")
string(APPEND page ".SH SYNOPSIS\n.nf\n${body}.fi\n")

# The commands, as the help lists them under "Subcommands:".
string(REGEX MATCH "Subcommands:\n.*" commands "${help}")
string(REGEX MATCHALL "\n  [a-z]+" names "${commands}")
if(names)
  string(APPEND page ".SH COMMANDS\n")
endif()
foreach(line ${names})
  string(STRIP "${line}" command)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE text)
  string(REPLACE "${PROGRAM}" "${NAME}" text "${text}")
  roff("${text}" text)
  string(APPEND page ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO\nThe documentation of qv: docs/qvreport.md and docs/store-json.md.\n")
file(WRITE ${OUT} "${page}")
