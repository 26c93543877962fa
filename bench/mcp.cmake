ambrel_bench(mcp_bench SOURCES mcp_bench.cpp LIBS app_mcp)
