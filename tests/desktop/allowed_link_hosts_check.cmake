# Runs the check of the allowed link hosts on HOSTS (entries separated by
# commas) and prints the initializer it makes.
include(${CONFIG_DIR}/allowed_link_hosts.cmake)
string(REPLACE "," ";" hosts "${HOSTS}")
qel_allowed_link_hosts_initializer(initializer count "${hosts}")
message(STATUS "initializer: ${initializer} (${count})")
