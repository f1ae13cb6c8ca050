# Read by ctest as it starts (see torvex_add_suite_tests in CMakeLists.txt): adds one test per
# test suite of a test program, which runs the suite's tests in one process. The program's list of
# tests is read again only when the program is newer than the list made from it.
#
# Set by the caller: program, working_dir, list_file, seconds_per_test, most_seconds, properties
# (further properties of every test, as set_tests_properties takes them) and caller (its own file,
# whose change also makes the list anew).

if(NOT EXISTS "${program}")
    add_test("${list_file}_NOT_BUILT" "${program}_NOT_BUILT")
    return()
endif()

if(NOT EXISTS "${list_file}" OR "${program}" IS_NEWER_THAN "${list_file}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${list_file}"
   OR "${caller}" IS_NEWER_THAN "${list_file}")
    execute_process(COMMAND "${program}" --gtest_list_tests
                    WORKING_DIRECTORY "${working_dir}" TIMEOUT 120
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${program} could not list its tests (${result}):\n${listing}${errors}")
    endif()
    # A suite's line starts at the margin and ends with a dot (a typed suite's then names its type
    # after a "#"); its tests follow indented.
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites)
    set(counts)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.")
            list(APPEND suites "${CMAKE_MATCH_1}")
            list(APPEND counts 0)
        elseif(line MATCHES "^  [^ ]" AND suites)
            list(POP_BACK counts count)
            math(EXPR count "${count} + 1")
            list(APPEND counts ${count})
        endif()
    endforeach()
    set(text)
    foreach(suite count IN ZIP_LISTS suites counts)
        math(EXPR seconds "${seconds_per_test} * ${count}")
        if(seconds GREATER most_seconds)
            set(seconds ${most_seconds})
        endif()
        string(APPEND text "add_test([==[${suite}]==] [==[${program}]==] "
                           "[==[--gtest_filter=${suite}.*]==])\n"
                           "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY "
                           "[==[${working_dir}]==] TIMEOUT ${seconds} ${properties})\n")
    endforeach()
    file(WRITE "${list_file}" "${text}")
endif()
include("${list_file}")
