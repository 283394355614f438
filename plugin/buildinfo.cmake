# Writes the plugin's build information: build time to the second and the
# source commit. A missing git or repository gives the commit "unknown".
# Input: OUTPUT (file to write), SOURCE_DIR, GIT_EXECUTABLE (may be empty).
set(commit "unknown")
if(GIT_EXECUTABLE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND NOT out STREQUAL "")
    set(commit "${out}")
  endif()
endif()
string(TIMESTAMP stamp "%Y-%m-%d %H:%M:%S")
file(WRITE "${OUTPUT}.tmp"
  "#include \"qzorbelbuildinfo.h\"\n"
  "const char *qzorbelBuildInfo() { return \"BuildTime:${stamp},Commit:${commit}\"; }\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
