# An empty tree of the source folders at WORK_DIR, for the scratch runs of
# the include-order check.
file(REMOVE_RECURSE ${WORK_DIR})
foreach(folder
    submodules/common-lib/utl submodules/common-lib/dvstream submodules/nc-lib/nc/util
    submodules/nc-lib/nc/mat submodules/nc-lib/nc/dataset submodules/nc-lib/nc/spectral submodules/nc-lib/nc/workset
    submodules/nc-lib/nc/model submodules/nc-lib/nc/online submodules/nc-lib/nc/genvar submodules/nc-lib/nc/project
    submodules/nc-lib/nc/batchlevel submodules/nc-lib/nc/predict submodules/nc-lib/nc/results
    submodules/nc-lib/nc/analyses submodules/nc-lib/nc/ncimport
    handles CInterface)
  file(MAKE_DIRECTORY ${WORK_DIR}/${folder})
endforeach()
