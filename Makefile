# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: run test deps build build-release bench asan-test fuzz clean screenshots

deps:
	@scripts/install-deps

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build-release
	build/bin/korvalis

test: build-release
	ctest --preset release -j $(JOBS)

asan-test: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: build-release
	cmake --build --preset release --target benchmarks -j $(JOBS)
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# The master's dialogs as PNG files, one per page, for reviewers.
screenshots: build-release
	build/bin/render_forms build/screenshots

# libFuzzer harnesses of the satellite's receivers (clang), FUZZ_SECONDS each.
fuzz:
	FUZZ_SECONDS=$${FUZZ_SECONDS:-300} scripts/fuzz-short

clean:
	rm -rf build
