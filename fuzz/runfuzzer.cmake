# Runs one fuzz target for a bounded time on a corpus made afresh:
#   cmake -DFUZZER= -DWORK= -DSECONDS= (-DSEEDER= | -DINPUTS= -DDICT=) -P
# SEEDER writes the corpus and dictionary; INPUTS is a folder of kept inputs (seeds and former crashers).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
if(SEEDER)
    execute_process(COMMAND "${SEEDER}" "${WORK}/corpus" "${WORK}/tokens.dict" RESULT_VARIABLE seeded)
    if(NOT seeded EQUAL 0)
        message(FATAL_ERROR "making the seed corpus failed: ${seeded}")
    endif()
else()
    file(GLOB kept "${INPUTS}/*")
    file(COPY ${kept} DESTINATION "${WORK}/corpus")
    file(COPY_FILE "${DICT}" "${WORK}/tokens.dict")
endif()
get_filename_component(name "${FUZZER}" NAME)
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=8192 -timeout=10 -rss_limit_mb=2048
            -dict=${WORK}/tokens.dict -artifact_prefix=${WORK}/ -print_final_stats=1 "${WORK}/corpus"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
string(LENGTH "${output}" length)
if(length GREATER 6000)
    math(EXPR start "${length} - 6000")
    string(SUBSTRING "${output}" ${start} -1 output)
endif()
message("${output}")
if(NOT result EQUAL 0 OR output MATCHES "runtime error|ERROR: AddressSanitizer|ERROR: libFuzzer|${name}: ")
    message(FATAL_ERROR "the fuzzer found a fault (exit ${result}); the input is kept in ${WORK}")
endif()
