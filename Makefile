# The two commands: `make run` starts the door on the sample board in this
# terminal, `make test` builds and runs every test (plain and sanitizer builds,
# and the fuzz targets over their seed corpora). `make fuzz` fuzzes each
# target for FUZZ_SECONDS, all at once.
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
JOBS := $(shell nproc 2>/dev/null || echo 2)
SAMPLE := $(BUILD)/sample-board

PREFIX ?= /usr/local

.PHONY: all build deps test test-plain test-asan test-fuzz fuzz-build fuzz run bench install deb clean

all: build

deps:
	@sh .ci/deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: test-plain test-asan test-fuzz

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRANKSCOPE_SANITIZE=ON -DRANKSCOPE_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRANKSCOPE_FUZZ=ON -DRANKSCOPE_TESTS=OFF -DRANKSCOPE_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	@sh tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	@test -f $(SAMPLE)/USERS.BBS || $(BUILD)/make-sample-board $(SAMPLE)
	@cd $(SAMPLE) && ../rankscope . - 1

# `make install PREFIX=/opt/rankscope` (DESTDIR is honoured too).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the installed tree, in build/.
deb: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/rankscope_*.deb

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
