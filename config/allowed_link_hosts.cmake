# The build setting QEL_ALLOWED_LINK_HOSTS, checked and turned into the
# initializer of a C++ array. A host name that could never equal a link's
# host (capitals, a scheme, a port, a path, blanks) is a mistake in the
# setting, so the configuration stops rather than build a list that silently
# refuses a host the clinic expects to work.

# Sets `out_initializer` to the entries as C++ string literals separated by
# commas, and `out_count` to their number. `hosts` may name other variables
# as ${VAR} (the maker's web host); they are put in first.
function(qel_allowed_link_hosts_initializer out_initializer out_count hosts)
  string(CONFIGURE "${hosts}" hosts)
  set(items "")
  set(count 0)
  foreach(host IN LISTS hosts)
    string(TOLOWER "${host}" lower)
    if(host STREQUAL "")
      message(FATAL_ERROR "QEL_ALLOWED_LINK_HOSTS holds an empty entry")
    elseif(NOT host STREQUAL lower)
      message(FATAL_ERROR "QEL_ALLOWED_LINK_HOSTS: \"${host}\" is not written in lower case")
    elseif(host MATCHES "[:/]")
      message(FATAL_ERROR "QEL_ALLOWED_LINK_HOSTS: \"${host}\" holds a scheme, a port or a path; write the host name alone")
    elseif(host MATCHES "[ \t\r\n\"\\\\]")
      message(FATAL_ERROR "QEL_ALLOWED_LINK_HOSTS: \"${host}\" holds a blank, a quote or a backslash")
    endif()
    if(count GREATER 0)
      string(APPEND items ", ")
    endif()
    string(APPEND items "\"${host}\"")
    math(EXPR count "${count} + 1")
  endforeach()
  set(${out_initializer} "${items}" PARENT_SCOPE)
  set(${out_count} ${count} PARENT_SCOPE)
endfunction()
