// How the window's programs set up the allocator (jemalloc, which reads this when it
// starts). The window keeps every row it finds while the readers and the walker allocate
// and free beside it; with an arena per thread, each of them holds its own partly used
// pages and freed pages not yet returned: on a run of 764,203 rows about 7 MiB of a peak of
// 82 MiB, and 5 of 56 on a run with few rows. One arena shared by all the threads holds
// none of that twice, and with 15 readers the search took no longer.
// trawlet-cli keeps no rows and keeps an arena per thread.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:1";
}
