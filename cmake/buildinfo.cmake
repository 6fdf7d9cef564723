# Writes the build metadata source; the file is only touched when its content
# changes. string(TIMESTAMP) honours SOURCE_DATE_EPOCH for reproducible builds.
string(TIMESTAMP version "%Y.%m.%d.%H%M" UTC)
string(TIMESTAMP built "%Y-%m-%dT%H:%M:%S" UTC)
# The commit is the first seven hex digits of the full revision: git's own
# short form grows longer when seven digits are ambiguous in the repository.
set(commit "unknown")
find_program(GIT git)
if(COMMIT MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+$")
  string(SUBSTRING "${COMMIT}" 0 7 commit)
elseif(GIT)
  execute_process(COMMAND ${GIT} -C ${SRC} rev-parse HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+$")
    string(SUBSTRING "${out}" 0 7 commit)
  endif()
endif()
set(content "// Generated at build time.\n#include \"cmd/buildinfo.h\"\n\nnamespace vodarurer::cmd {\nconst BuildInfo kBuildInfo{\"${version}\", \"${built}\", \"${commit}\"};\n}\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUT} "${content}")
endif()
