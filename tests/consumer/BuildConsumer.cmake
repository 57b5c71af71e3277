# Configures, builds and runs the consumer project (cmake -P).
# Inputs: ZK_SOURCE_DIR, CONSUMER_DIR, BUILD_DIR, JOBS.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${BUILD_DIR}
                        -DZK_SOURCE_DIR=${ZK_SOURCE_DIR}
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "configuring the consumer failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target zk_consumer -j ${JOBS}
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the consumer failed: ${result}")
endif()
execute_process(COMMAND ${BUILD_DIR}/zk_consumer RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "the consumer failed: ${result}")
endif()
