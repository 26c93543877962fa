# The libraries each benchmark executable links (one line per benchmark).
target_link_libraries(utils_bench PRIVATE utils)
