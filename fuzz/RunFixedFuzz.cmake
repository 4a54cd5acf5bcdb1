# SPDX-License-Identifier: BSD-2-Clause-Patent
# One fuzz run of the test command: a fixed seed, a fixed number of inputs,
# the committed seeds and an emptied work corpus, so that the same commit
# always runs the same inputs. The output corpus is not re-read while the
# run goes on (libFuzzer does that once a second, which makes what it runs
# depend on time). New inputs go to the work corpus (the committed seeds
# are only read, and so are the seeds the build made, BUILT_SEEDS, when a
# target has them); a crash leaves its input in artifacts/.
file(REMOVE_RECURSE ${WORK}/corpus)
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
set(dictionary)
if(DICTIONARY)
  set(dictionary -dict=${DICTIONARY})
endif()
set(flags)
if(FLAGS)
  file(STRINGS ${FLAGS} flags)
endif()
execute_process(COMMAND ${FUZZER} -seed=${SEED} -runs=${RUNS} -reload=0 -print_final_stats=1 ${dictionary} ${flags}
                        -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS} ${BUILT_SEEDS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); its input is in ${WORK}/artifacts")
endif()
