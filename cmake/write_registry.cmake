# Writes the registry file of a build or an installation: the report file type, whose open command
# names the designer in BIN, and the mail-client extension in LIB.  cmake -DBIN=... -DLIB=...
# -DOUT=... -P write_registry.cmake; the file is written beside OUT and renamed over it.
foreach(var BIN LIB OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "write_registry.cmake needs ${var}")
  endif()
endforeach()

# A text as a quoted .reg value holds "\" and quotes escaped.
function(reg_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

reg_text(command "\"${BIN}/QVW32.EXE\" \"%1\"")
reg_text(registration "4.0;${LIB}/libqvext32.so;1;01000111111100")
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUT}.new"
  "REGEDIT4\n"
  "\n"
  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.rpt]\n"
  "@=\"QuorvelReport\"\n"
  "\n"
  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\QuorvelReport\\shell\\open\\command]\n"
  "@=${command}\n"
  "\n"
  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions]\n"
  "\"Quorvel Reports Extensions\"=${registration}\n")
file(RENAME "${OUT}.new" "${OUT}")
