# Installs the npm packages of FOLDER's package-lock.json into
# FOLDER/node_modules with `npm ci`, from npm's cache only: the test run
# reaches no registry (scripts/install-deps.sh fills the cache). Nothing is
# done while node_modules is newer than the lock file.
#   cmake -DNPM=<npm> -DFOLDER=<folder> -P npm_ci.cmake
if(EXISTS ${FOLDER}/node_modules/.package-lock.json
   AND NOT ${FOLDER}/package-lock.json IS_NEWER_THAN ${FOLDER}/node_modules/.package-lock.json)
  return()
endif()
execute_process(COMMAND ${NPM} ci --offline --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci in ${FOLDER} failed (${result}): the packages of its lock file are not in npm's "
    "cache; scripts/install-deps.sh browser puts them there")
endif()
