# Loop Keep: `make run` builds and starts the app, `make test` builds and runs every test.
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/asan
PACKAGE_BUILD ?= build/package
CMAKE_FLAGS ?=

.PHONY: all setup frontend backend run test test-backend test-frontend test-e2e test-sanitize test-tsan fuzz bench package clean

all: backend

setup:
	@bash scripts/setup

frontend: setup
	@if [ -f vite.config.ts ]; then npx vite build --logLevel warn; fi

$(BUILD)/build.ninja:
	cmake -S backend -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

backend: setup frontend $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: backend
	@bash scripts/run-app $(BUILD)

test: backend
	@bash scripts/test $(BUILD)

test-sanitize: setup frontend
	cmake -S backend -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE no-sanitize

test-tsan: setup frontend
	cmake -S backend -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLK_TSAN=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L tsan

fuzz: setup
	@bash scripts/fuzz $(FUZZ_TARGET) $(FUZZ_SECONDS)

# The Debian package: a Release build of the program alone, made for the
# package (so its updater installs new releases itself), with the
# distribution's hardening flags, then CPack, its files dated by the newest
# changelog entry so that one tree gives one package.
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: setup frontend
	cmake -S backend -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLK_PACKAGE_FORMAT=deb -DLK_BUILD_TESTS=OFF \
	  -DCMAKE_C_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && SOURCE_DATE_EPOCH=$$(dpkg-parsechangelog -l $(CURDIR)/backend/packaging/changelog -STimestamp) cpack -G DEB
	@bash backend/packaging/check_package.sh $(PACKAGE_BUILD)/loop-keep_$$(cat VERSION)_amd64.deb $$(cat VERSION) dist

bench: backend
	@echo "benchmarks are in $(BUILD)/bench; see backend/bench/README.md"

clean:
	rm -rf build dist
