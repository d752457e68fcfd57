# Runs one fuzz target for a bounded time on a corpus made afresh: cmake -DFUZZER= -DSEEDER= -DWORK= -DSECONDS= -P
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
execute_process(COMMAND "${SEEDER}" "${WORK}/corpus" "${WORK}/tokens.dict" RESULT_VARIABLE seeded)
if(NOT seeded EQUAL 0)
    message(FATAL_ERROR "making the seed corpus failed: ${seeded}")
endif()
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
if(NOT result EQUAL 0 OR output MATCHES "runtime error|ERROR: AddressSanitizer|ERROR: libFuzzer|fuzz_lookjson: ")
    message(FATAL_ERROR "the fuzzer found a fault (exit ${result}); the input is kept in ${WORK}")
endif()
