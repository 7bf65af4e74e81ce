# The LAN phone server, its shared state and its commands.
add_library(qel_lan STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_state.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/firewall_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_accept_loop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_addresses.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_connection.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_live_connections.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_reply.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_request.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_server.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_token.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/mobile_page.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lan/virtual_adapter.cpp)
target_link_libraries(qel_lan PUBLIC qel_commands qel_platform qel_config PkgConfig::SODIUM)

# The phone page, compiled into the program: the front-end build bundles
# frontend/phone/ into the page (with its placeholders, filled when served),
# and its bytes become kMobilePageTemplate.
file(GLOB_RECURSE qel_phone_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/frontend/phone/*)
set(qel_mobile_page ${QEL_GENERATED_DIR}/mobile.html)
set(qel_mobile_page_source ${QEL_GENERATED_DIR}/lan_mobile_page.cpp)
add_custom_command(
  OUTPUT ${qel_mobile_page}
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/build-frontend.mjs
          --src ${PROJECT_SOURCE_DIR}/frontend --phone-page ${qel_mobile_page}
  DEPENDS ${qel_phone_sources} ${PROJECT_SOURCE_DIR}/tools/build-frontend.mjs ${PROJECT_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the phone page"
  VERBATIM)
add_custom_command(
  OUTPUT ${qel_mobile_page_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${qel_mobile_page} -DOUTPUT=${qel_mobile_page_source}
          -DNAME=kMobilePageTemplate -DHEADER=lan/mobile_page.h -P ${CMAKE_CURRENT_SOURCE_DIR}/lan/embed_text.cmake
  DEPENDS ${qel_mobile_page} ${CMAKE_CURRENT_SOURCE_DIR}/lan/embed_text.cmake
  COMMENT "Embedding the phone page"
  VERBATIM)
target_sources(qel_lan PRIVATE ${qel_mobile_page_source})
