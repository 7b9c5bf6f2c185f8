# Installs the end-to-end tests' npm packages (playwright-core, puppeteer-core, axe-core) when
# they are missing or older than the lock file.
# Run as: cmake -DNPM=npm -DDIR=<tests/web> -P install_deps.cmake
set(marker "${DIR}/node_modules/.package-lock.json")
if(EXISTS "${marker}" AND NOT "${DIR}/package-lock.json" IS_NEWER_THAN "${marker}")
    return()
endif()
execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${DIR}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci in ${DIR} failed (${result})")
endif()
