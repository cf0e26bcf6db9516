# Thin wrapper over CMake: `make run` builds the programs and runs the tool on
# the example (no test framework needed), `make test` builds everything and
# runs the tests (GoogleTest and Python 3 needed; the Python package's tests
# too when PYTHON has nanobind, NumPy, pandas and pytest).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

FUZZ_SECONDS ?= 60
# The fuzz targets that `make fuzz` runs; FUZZ_TARGETS="samples names" runs some.
FUZZ_TARGETS ?= whgraph hseed options samples htree names model

.PHONY: all build run test python-package sanitize fuzz fuzz-smoke format format-check bench bench-model bench-learn bench-mixture docs clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/greedy_htree --whgraph examples/three.whgraph --htree -

# The Python package (python/htree and its extension) is built into
# $(BUILD)/python and its tests (tests/python) run with the others when
# PYTHON has what they need: nanobind, NumPy, pandas and pytest.
PYTHON ?= python3
PYTHON_FLAGS = $(shell $(PYTHON) -c "import nanobind, numpy, pandas, pytest, sys; print('-DHTREE_PYTHON=ON -DPython_EXECUTABLE=' + sys.executable)" 2>/dev/null || echo -DHTREE_PYTHON=OFF)

# Warnings are errors here, so that none creeps in unseen.
test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DREQUIRE_TESTS=ON -DWERROR=ON $(PYTHON_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The package as pip installs it (pyproject.toml, scikit-build-core, with
# the build requirements PYTHON has), into $(BUILD)/pip-package, and the
# Python tests run on that copy.
python-package:
	rm -rf $(BUILD)/pip-package
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PYTHON) -m pip install -q --no-build-isolation --no-deps --target $(BUILD)/pip-package .
	cd $(BUILD) && HTREE_BUILD=$(CURDIR)/$(BUILD) PYTHONPATH=$(CURDIR)/$(BUILD)/pip-package $(PYTHON) -m pytest -q -p no:cacheprovider $(CURDIR)/tests/python

# The same tests on a build with address and undefined-behaviour sanitizers.
sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DSANITIZE=ON"

# Builds the libFuzzer targets with clang and runs each of FUZZ_TARGETS, side by side,
# for FUZZ_SECONDS on its corpus in fuzz/corpus/; inputs that crash land in
# build-fuzz/artifacts/.
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	mkdir -p build-fuzz/artifacts
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  build-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/artifacts/$$t- build-fuzz/corpus/$$t fuzz/corpus/$$t \
	    > build-fuzz/fuzz_$$t.log 2>&1 & \
	done; wait
	@for t in $(FUZZ_TARGETS); do echo "== $$t"; grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' build-fuzz/fuzz_$$t.log; done
	@if ls build-fuzz/artifacts/* >/dev/null 2>&1; then echo "crash inputs:"; ls build-fuzz/artifacts; exit 1; fi

# Each fuzz target for a few seconds, as CI runs them.
fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=10

# The C++ sources in the style of .clang-format; format-check only says
# which files differ.
SOURCES = $(shell find src tests fuzz bench -name '*.cc' -o -name '*.h')
format:
	clang-format -i $(SOURCES)
format-check:
	clang-format --dry-run --Werror $(SOURCES)

# Times the tool against the read floor on the standard inputs. They are
# generated once into /tmp/greedy_htree_bench (3.1 GB of disk, up to 1.7 GB
# a file); the first run takes about 8 minutes, later ones about 6.
bench: build
	python3 bench/run.py --build $(BUILD)

# htree_model's fit, score and sample against the read floor of the same
# CSV, and its query latency; the data (about 140 MB) is generated once
# into /tmp/htree_model_bench. Then predict against the read floor and
# against a query a row (data of about 40 MB in /tmp/htree_predict_bench).
bench-model: build
	python3 bench/model_bench.py --build $(BUILD)
	python3 bench/predict_bench.py --build $(BUILD)

# htree_learn against the fixed-k pipeline and the Chow-Liu tree: held-out
# log-likelihood by 5-fold cross-validation on generated tables, and its time
# against one pipeline run at the k it chose (a few minutes).
bench-learn: build
	python3 bench/learn_quality.py $(BUILD)

# htree_learn's mixtures (--components auto, 2, 4, 8) against its single
# model and a latent-class model fitted by EM in NumPy, by 5-fold
# cross-validation (several minutes; PYTHON must have NumPy), then one EM
# iteration of 8 components timed against 8 single fits on 100,000 rows.
bench-mixture: build
	$(PYTHON) bench/mixture_quality.py $(BUILD)
	python3 bench/em_bench.py $(BUILD)

# Regenerates the pictures in docs/ (needs Graphviz's dot).
docs:
	@command -v dot >/dev/null || { echo "make docs: needs Graphviz's dot (apt-get install graphviz)" >&2; exit 1; }
	$(MAKE) build
	sh docs/make_pictures.sh $(BUILD)

clean:
	rm -rf build build-sanitize build-fuzz
