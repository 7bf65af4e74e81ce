# Builds the request-reader fuzzer with clang and runs it for SECONDS.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DCLANGXX=clang++ -DSECONDS=60 -P run_fuzzer.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -DCMAKE_CXX_COMPILER=${CLANGXX}
                        -DCMAKE_BUILD_TYPE=RelWithDebInfo
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring the fuzzer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building the fuzzer failed")
endif()
# New inputs go to the first folder; the seeds are read only.
file(MAKE_DIRECTORY ${BINARY_DIR}/corpus)
execute_process(COMMAND ${BINARY_DIR}/lan_request_fuzzer -max_total_time=${SECONDS} -print_final_stats=1
                        -dict=${SOURCE_DIR}/http.dict -artifact_prefix=${BINARY_DIR}/
                        ${BINARY_DIR}/corpus ${SOURCE_DIR}/seeds
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the fuzzer reported a fault (see the artifact in ${BINARY_DIR})")
endif()
