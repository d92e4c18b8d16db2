# The tests that run on Windows (under Wine on the build machine).
set(_t ${CMAKE_CURRENT_SOURCE_DIR})

telvora_add_test(link_frame_parser_test SOURCES ${_t}/link/frame_parser_test.cc LIBS telvora_session)
telvora_add_test(link_com_port_test SOURCES ${_t}/link/com_port_test.cc LIBS telvora_session)
telvora_add_test(link_outcome_text_test SOURCES ${_t}/link/outcome_text_test.cc LIBS telvora_session)

telvora_add_test(telvora_blocks_test
  SOURCES
    ${_t}/blocks/codepage_test.cc
    ${_t}/blocks/basic_block_test.cc
    ${_t}/blocks/number_block_test.cc
    ${_t}/blocks/internet_block_test.cc
    ${_t}/blocks/descriptors_test.cc
    ${_t}/blocks/settings_storage_test.cc
  LIBS telvora_settings telvora_blocks telvora_text
)

telvora_add_test(platform_socket_test SOURCES ${_t}/platform/tcp_socket_test.cc LIBS telvora_net)

telvora_add_test(relay_peer_test
  SOURCES ${_t}/relay/relay_peer_test.cc
  LIBS telvora_relay telvora_relay_server)
telvora_add_test(relay_log_safety_test SOURCES ${_t}/relay/log_safety_test.cc LIBS telvora_relay)

telvora_add_test(cli_port_test SOURCES ${_t}/cli/cli_port_test.cc
                 LIBS telvora_cli_lib telvora_demo_unit)

# The window's forms on Qt's own Windows platform (under Wine: on the build machine's virtual
# display, with Debian's DejaVu standing in for Windows' dialog fonts). The window's other tests
# run a simulated unit in their own process, which needs a pseudo-terminal; the window as a whole
# is tried by scripts/test-windows.sh on the unit behind COM5.
#
# Each program runs whole, as one test: under Wine the first window a program opens waits for
# Wine's desktop to start, 10 to 20 s, which one run per case would pay for every case. The cases
# that do not hold on Windows are left out by name, each with why.
if(TELVORA_GUI)
  function(telvora_add_windows_forms_test name)
    cmake_parse_arguments(T "" "" "SOURCES;EXCLUDE" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE telvora_forms Qt6::Widgets Qt6::Test GTest::gtest
                                          GTest::gtest_main Threads::Threads)
    set(filter)
    if(T_EXCLUDE)
      list(JOIN T_EXCLUDE ":" excluded)
      set(filter --gtest_filter=-${excluded})
    endif()
    add_test(NAME ${name} COMMAND ${name} ${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endfunction()

  telvora_add_windows_forms_test(forms_layout_test
    SOURCES ${_t}/forms/dialog_layout_test.cc
    # Under Wine, with DejaVu Sans standing in for the dialog font and Qt's Windows style, the
    # main window's push buttons at 7 points leave 9 pixels for a text 11 pixels high (Linux
    # with Fusion fits them). Whether a real Windows font does the same is not known here.
    EXCLUDE DialogUnits.TextsFitWithOtherFonts)
  telvora_add_windows_forms_test(forms_template_form_test
    SOURCES ${_t}/forms/template_form_test.cc ${_t}/forms/prompts_test.cc
            ${_t}/forms/field_edits_test.cc
    # Windows shows its own file dialog, which has none of the widgets of Qt's dialog these two
    # drive.
    EXCLUDE FileDialogTest.TheRealDialogAnswersLaterWithoutALoopOfItsOwn
            FileDialogTest.TheRealDialogTakesTheExtensionOfTheFilterChosen)
  telvora_add_windows_forms_test(forms_caret_rest_test SOURCES ${_t}/forms/caret_rest_test.cc)
endif()
