# A relocatable tree: bin/, include/, lib/ and share/zarn/. The folder names are fixed, since the
# libraries and the demo find each other and the sample configuration by relative paths.

install(TARGETS zarn EXPORT zarn LIBRARY DESTINATION lib INCLUDES DESTINATION include)
install(DIRECTORY include/zarn DESTINATION include)
install(TARGETS olmulog olmu.mempool olmu_algo_utils pokt pokt_core LIBRARY DESTINATION lib)
if(ZARN_THIRD_PARTY)
  install(TARGETS zarn_demo RUNTIME DESTINATION bin)
  install(DIRECTORY ${ZARN_SHARE_DIR} DESTINATION share)
endif()

include(CMakePackageConfigHelpers)
write_basic_package_version_file(zarnConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(EXPORT zarn NAMESPACE zarn:: FILE zarnConfig.cmake DESTINATION lib/cmake/zarn)
install(FILES ${PROJECT_BINARY_DIR}/zarnConfigVersion.cmake DESTINATION lib/cmake/zarn)

configure_file(cmake/zarn.pc.in zarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zarn.pc DESTINATION lib/pkgconfig)
