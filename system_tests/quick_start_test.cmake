# The README's quick start on a machine that has a compiler and CMake and nothing else:
# configures the exact preset it names, with every library of zelk_suite and the tests
# hidden (nlohmann-json, dtl, Graphviz through pkg-config, pugixml, libcsv, OpenSSL, GoogleTest,
# Google Benchmark),
# builds zelk_simulator and runs it on a script.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DPRESET=release -P quick_start_test.cmake
foreach(variable IN ITEMS SOURCE_DIR BUILD_DIR PRESET)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "quick_start_test.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${BUILD_DIR}")
# CI asks every build to insist on the suite's libraries through the environment; a user's
# machine does not.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=ZELK_REQUIRE_SUITE
            "${CMAKE_COMMAND}" --preset "${PRESET}" -B "${BUILD_DIR}"
            -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_dtl=ON
            -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
            -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_pugixml=ON
            -DZELK_CSV_INCLUDE_DIR=/nonexistent -DZELK_CRYPTO_INCLUDE_DIR=/nonexistent
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --preset ${PRESET} failed without the suite's libraries:\n${output}")
endif()
# It says what it leaves out, and why.
foreach(expected IN ITEMS "zelk_suite and its tests are not built" "nlohmann-json3-dev"
                          "libdtl-dev" "libgraphviz-dev" "libpugixml-dev" "libcsv-dev"
                          "libssl-dev" "the unit tests are not built")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the configure step did not say \"${expected}\":\n${output}")
    endif()
endforeach()

execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target zelk_simulator
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building zelk_simulator failed:\n${output}")
endif()

execute_process(
    COMMAND "${BUILD_DIR}/zelk_simulator" system_tests/tc/TC01_PowerButtonPressed1.zelk
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "\nRESULT PASS\n$")
    message(FATAL_ERROR "zelk_simulator did not pass TC01 (status ${status}):\n${output}")
endif()
file(REMOVE_RECURSE "${BUILD_DIR}")
message(STATUS "the quick start builds and runs zelk_simulator without the suite's libraries")
