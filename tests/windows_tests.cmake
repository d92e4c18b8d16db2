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
