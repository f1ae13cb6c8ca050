# Adds every .cpp file directly inside each named folder (relative to the project root) to a target.
# New files are picked up at the next build without editing any list.
function(torvex_add_sources target)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
        if(found)
            target_sources(${target} PRIVATE ${found})
        endif()
    endforeach()
endfunction()

# Files that define a name in their unnamed namespace that another file of their library defines
# too: each is compiled on its own in a batched build, so that no batch holds two of them. Also a
# file whose class holds a member of a file-local type, which the compiler warns of in a batch,
# and a file that reads Xlib's headers, whose macros (Status, None) break the files batched after
# it.
set(TORVEX_SEPARATE_UNITS
    calls/audio_video_setup.cpp calls/provider_calls.cpp core/answers/sign_in_answer.cpp
    core/answers/sign_in_lists.cpp core/app_core_firewall.cpp core/app_core_sign_in.cpp
    foundation/md5.cpp foundation/sha256.cpp foundation/xml_nesting.cpp
    foundation/zone_database.cpp core/web_answer_table.cpp deskshare/ds_rect_decoder.cpp
    deskshare/ds_zlib_hex_encoder.cpp deskshare/soft_cursor.cpp im/chat_text_helpers.cpp
    im/http_answer_reader.cpp im/http_request_head.cpp im/msn_text_format.cpp
    im/net_encoding.cpp im/net_objects.cpp im/net_stream.cpp im/port_list.cpp im/rtf_reader.cpp
    im/rtf_to_html.cpp im/rtf_writer.cpp im/spell_buffer.cpp im/yahoo_text_format.cpp
    net/forwarding_header.cpp net/mersenne_twister.cpp net/proxy_user_agent.cpp
    net/sip_message_builder.cpp net/sip_message_check.cpp net/sip_relay.cpp net/sip_resolver.cpp
    net/stun_codec.cpp net/stun_socket.cpp net/uat.cpp net/udp_datagram.cpp
    platform/desktop/gtk_form_dialog.cpp platform/desktop/gtk_rich_edit.cpp
    platform/desktop/gtk_splitter_view.cpp platform/desktop/gtk_stack_view.cpp
    platform/desktop/gtk_widget_trace.cpp
    platform/desktop/gst_audio_backend.cpp platform/desktop/gtk_viewer_window.cpp
    platform/desktop/web_html_view.cpp
    platform/instance_lock.cpp platform/voice/rtp_packet.cpp platform/wav_file.cpp
    tests/desktop/x11_connection_desktop_test.cpp
    presence/peer_notifier.cpp presence/peer_notifier_incoming.cpp presence/peer_pictures.cpp
    presence/picture_desk.cpp service/account_commands.cpp service/contact_commands.cpp
    service/service_client.cpp services/lzw_decode.cpp services/metar_decoder.cpp
    services/metar_text.cpp services/mp3_info.cpp services/radio_stream.cpp
    services/sound_bank.cpp services/stock_book.cpp transfer/file_transfer_desk.cpp
    transfer/signature_update.cpp transfer/udp_xfer_packet.cpp transfer/wb_arrange.cpp
    transfer/wb_data_model.cpp transfer/wb_diagram.cpp transfer/wb_history.cpp
    transfer/wb_operation.cpp transfer/xfer_socket.cpp)
list(TRANSFORM TORVEX_SEPARATE_UNITS PREPEND ${PROJECT_SOURCE_DIR}/)

# The standard library's headers that most files read, precompiled once per target (with further
# headers when given): reading them was half of a screen file's compile time.
set(TORVEX_STANDARD_HEADERS <algorithm> <array> <chrono> <cstdint> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <unordered_map>
    <utility> <vector>)
# GCC's optimiser reports false array bounds inside its own string code when that code comes from
# a precompiled header, which no longer counts as a system header: optimised GCC builds read the
# headers as usual.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(TORVEX_PRECOMPILE OFF)
else()
    set(TORVEX_PRECOMPILE ON)
endif()
function(torvex_precompile_headers target)
    if(TORVEX_PRECOMPILE)
        target_precompile_headers(${target} PRIVATE ${TORVEX_STANDARD_HEADERS} ${ARGN})
    endif()
endfunction()

# Compiles a library's files in batches of eight, each batch one unit that reads the headers they
# share once: a third of the processor time or less, since the headers are most of each file's.
# The standard headers are also precompiled, with further headers when given. Called from the
# folder whose CMakeLists.txt made the target.
function(torvex_batch_sources target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    set_source_files_properties(${TORVEX_SEPARATE_UNITS} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    torvex_precompile_headers(${target} ${ARGN})
endfunction()
