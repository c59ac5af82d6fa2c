/*
 * Builds the script command table for the Tech and API classes once and hands out that same table
 * on every call. BuildCommandList appends entries in a fixed order: for each class its attributes,
 * a constructor, its methods, a destructor and a class command, each method with its argument
 * names and help text. LinkClasses is then given the finished vector. Attributes are bound either
 * to a member pointer or to a setter and getter pair, and methods to an engine member or a free
 * function, with a MergeOp fixed at registration where one is given. CommandList keeps the result
 * in a function-local static.
 */
#include "script/command_list.h"

#include "engine/api.h"
#include "engine/area_selection.h"
#include "engine/boolean_ops.h"
#include "engine/check_ops.h"
#include "engine/density.h"
#include "engine/distributed.h"
#include "engine/edge_ops.h"
#include "engine/extraction_ops.h"
#include "engine/filter_ops.h"
#include "engine/hierarchy_ops.h"
#include "engine/oasis_io.h"
#include "engine/relational_ops.h"
#include "engine/repair_ops.h"
#include "engine/rule_tables.h"
#include "formats/gds_writer.h"
#include "geometry/merge/merge_engine.h"
#include "script/object_commands.h"
#include "script/object_lifecycle.h"
#include "script/temp_db_commands.h"

namespace {

// The value of Tech maxVertice: 0 for no limit of its own (GDSII output is then chopped only
// where one XY record cannot hold a polygon), else at least the four vertices of the smallest
// piece chopping makes; anything else could never be met and is refused when set.
struct VertexLimit {};

}  // namespace

// Reads a VertexLimit argument as an int32_t but refuses the values no chopped polygon could meet.
// With the limit at 4, the word 0 passes (no limit) and 4 or 1000 pass, while 3, 1 and -2 come
// back as kValueError with the reason text.
template <>
struct Arg<VertexLimit> {
    using Holder = int32_t;
    // The type text is plain int, because the tag narrows the accepted values, not the type.
    static const char *TypeText() { return "int"; }
    static ArgStatus Get(Tcl_Interp *, Tcl_Obj *word, Holder &value) {
        // Ties the 4 written into the refusal below to GdsWriter::kMinVertexLimit: if that
        // constant changes, the build stops until the message is changed with it.
        static_assert(GdsWriter::kMinVertexLimit == 4, "the refusal names the limit");
        // Only a word that converted cleanly is range-checked; a word that is not an integer keeps
        // the status ConvertInt gave it. Tracing 3: the conversion succeeds, 3 is not 0 and 3 < 4,
        // so the code becomes kValueError.
        ArgStatus status = ConvertInt(word, &value);
        if (status.code == kConversionOk && value != 0 && value < GdsWriter::kMinVertexLimit) {
            status.code = kValueError;
            status.reason = "maxVertice is 0 for no limit or at least 4 ";
        }
        return status;
    }
    // The checked int32_t goes on unchanged, so the field gets exactly the number that passed Get.
    static int32_t Pass(Holder value) { return value; }
};

namespace {

// Fills one vector in the order the entries are pushed. All of Tech's entries come before API's,
// and LinkClasses is called only once both classes are complete.
std::vector<CommandEntry> BuildCommandList() {
    std::vector<CommandEntry> t;

    // AddAttribute binds the Tech member named by the member pointer, under the class and
    // attribute name with its help text. With no second template argument the value goes through
    // the default argument conversion; maxVertice below is the only attribute given a tag.
    AddAttribute<&Tech::reportDegree>(
        t, "Tech", "reportDegree",
        "the verbosity: non-zero prints the per-operation log lines and the area lines.");
    AddAttribute<&Tech::reportCount>(
        t, "Tech", "reportCount",
        "whether SaveDB and SavePoly print their output polygon counts (non-zero).");
    // The VertexLimit tag sends a set of maxVertice through Arg<VertexLimit>::Get above, so 1, 2,
    // 3 and negative values are refused with kValueError.
    AddAttribute<&Tech::maxVertice, VertexLimit>(
        t, "Tech", "maxVertice",
        "the largest vertex count of a written GDSII polygon (larger ones are chopped); 0 for no "
        "limit of its own, else at least 4.");
    AddAttribute<&Tech::maxSize>(
        t, "Tech", "maxSize",
        "the chopping tile size in nm for very large output polygons and area extraction.");
    // A negative areaMargin is not a smaller margin but a mode switch: the help of
    // API_HierarchyHandling says the handler then prints statistics only.
    AddAttribute<&Tech::areaMargin>(
        t, "Tech", "areaMargin",
        "the margin in nm around the area box for input extraction, output clipping and checks "
        "(negative values select the hierarchy handler's statistics runs).");
    AddAttribute<&Tech::areaMargin2>(
        t, "Tech", "areaMargin2", "a second margin in nm, kept for scripts; no command reads it.");
    AddAttribute<&Tech::ignoreText>(
        t, "Tech", "ignoreText",
        "whether texts are skipped when GDSII or OASIS is read or written.");
    // The six first-condition fields are separate, so several can be set together (greatereq 100
    // with less 200, say). A value of -1 marks a bound as unset, which leaves -1 itself unusable
    // as a bound, and API_ResetRange unsets all six.
    AddAttribute<&Tech::less>(
        t, "Tech", "less", "the first range condition's bound: keep values below it (-1: unset).");
    AddAttribute<&Tech::lesseq>(
        t, "Tech", "lesseq",
        "the first range condition's bound: keep values at most it (-1: unset).");
    AddAttribute<&Tech::greater>(
        t, "Tech", "greater",
        "the first range condition's bound: keep values above it (-1: unset).");
    AddAttribute<&Tech::greatereq>(
        t, "Tech", "greatereq",
        "the first range condition's bound: keep values at least it (-1: unset).");
    AddAttribute<&Tech::eq>(
        t, "Tech", "eq", "the first range condition's value: keep values equal to it (-1: unset).");
    AddAttribute<&Tech::neq>(
        t, "Tech", "neq",
        "the first range condition's value: keep values other than it (-1: unset).");
    // The second condition has the same six fields with a 2 suffix. Per the help texts, Rectangle
    // is its only reader, so a rectangle's two sides can be tested against different ranges;
    // API_ResetRange2 unsets it.
    AddAttribute<&Tech::less2>(
        t, "Tech", "less2",
        "the second range condition's bound (read by Rectangle): below it (-1: unset).");
    AddAttribute<&Tech::lesseq2>(
        t, "Tech", "lesseq2",
        "the second range condition's bound (read by Rectangle): at most it (-1: unset).");
    AddAttribute<&Tech::greater2>(
        t, "Tech", "greater2",
        "the second range condition's bound (read by Rectangle): above it (-1: unset).");
    AddAttribute<&Tech::greatereq2>(
        t, "Tech", "greatereq2",
        "the second range condition's bound (read by Rectangle): at least it (-1: unset).");
    AddAttribute<&Tech::eq2>(
        t, "Tech", "eq2",
        "the second range condition's value (read by Rectangle): equal to it (-1: unset).");
    AddAttribute<&Tech::neq2>(
        t, "Tech", "neq2",
        "the second range condition's value (read by Rectangle): other than it (-1: unset).");
    // biasRules is a rule list reached through a handle, not a plain field, so it is bound to
    // SetBiasRules and GetBiasRules instead of a member pointer. Tech_CreateBiasRule and
    // Tech_ResetBiasRules below change the same list.
    AddAttributeCommands<&SetBiasRules, &GetBiasRules>(
        t, "Tech", "biasRules", "the bias rule list (a rule-list handle), newest rule first.");
    AddAttributeCommands<&SetEndcapRules, &GetEndcapRules>(
        t, "Tech", "endcapRules",
        "the hammer (end-cap) rule list (a rule-list handle), newest rule first.");
    // Per their help texts, the bias tuning fields below are read by EdgeBias. biasMergeMode takes
    // 0, 1 or 2, while biasShortMode only distinguishes zero from any other value.
    AddAttribute<&Tech::biasMinLength>(t, "Tech", "biasMinLength",
                                       "the shortest edge stretch EdgeBias moves on its own.");
    AddAttribute<&Tech::biasCornerGuard>(
        t, "Tech", "biasCornerGuard",
        "the stretch next to a corner that EdgeBias keeps from the corner's neighbour values.");
    AddAttribute<&Tech::biasDiff>(
        t, "Tech", "biasDiff",
        "the bias difference below which EdgeBias joins neighbouring stretches.");
    AddAttribute<&Tech::biasShortMode>(
        t, "Tech", "biasShortMode",
        "how EdgeBias treats an edge shorter than two corner guards (0 leaves it unmeasured and "
        "unmoved, any other value measures it at its middle only).");
    AddAttribute<&Tech::biasMergeMode>(t, "Tech", "biasMergeMode",
                                       "how EdgeBias joins the values of stretches it merges (0 "
                                       "minimum, 1 maximum, 2 length-weighted mean).");
    // endcapMinLength is shared by line-end extraction, HammerHead and the line-end filters, so
    // changing it moves all three together.
    AddAttribute<&Tech::endcapMinLength>(t, "Tech", "endcapMinLength",
                                         "the shortest side in nm next to a line end for line-end "
                                         "extraction, hammerheads and the line-end filters.");
    AddAttribute<&Tech::hammerSideAdjust>(
        t, "Tech", "hammerSideAdjust",
        "whether HammerHead adjusts the sides of a hammerhead to the side rule (non-zero).");
    // The five size and rate thresholds from flattenSize to overlapRate tune the hierarchy
    // handler's passes, and 0 turns each of those passes off.
    AddAttribute<&Tech::flattenSize>(
        t, "Tech", "flattenSize",
        "the size in nm up to which the hierarchy handler flattens cells (0: off).");
    AddAttribute<&Tech::splitSize>(
        t, "Tech", "splitSize",
        "the size in nm above which the hierarchy handler splits cells into tiles (0: off).");
    AddAttribute<&Tech::explodeRate>(
        t, "Tech", "explodeRate",
        "the percentage threshold of the hierarchy handler's explode pass (0: off).");
    AddAttribute<&Tech::sparseRate>(
        t, "Tech", "sparseRate",
        "the percentage threshold of the hierarchy handler's sparse pass (0: off).");
    AddAttribute<&Tech::overlapRate>(
        t, "Tech", "overlapRate",
        "the percentage threshold of the hierarchy handler's overlap pass (0: off).");
    AddAttribute<&Tech::geoLevel>(
        t, "Tech", "geoLevel",
        "a level copied into the hierarchy handler, where it has no effect.");
    AddAttribute<&Tech::transmittance>(t, "Tech", "transmittance",
                                       "the polygon transmittance written to mask text files.");
    AddAttribute<&Tech::backTrans>(t, "Tech", "backTrans",
                                   "the background transmittance written to mask text files.");
    AddAttribute<&Tech::phase>(t, "Tech", "phase", "the polygon phase written to mask text files.");
    AddAttribute<&Tech::backPhase>(t, "Tech", "backPhase",
                                   "the background phase written to mask text files.");
    // Tech's object entries follow its attributes: NewTech as constructor, then the rule methods,
    // then DeleteTech as destructor and the class command with kTypeTech and DestroyTech.
    t.push_back(Constructor<&NewTech>("Tech"));
    t.push_back(
        Method<&ResetBiasRules>("Tech_ResetBiasRules", "self", "Empties the bias rule list."));
    // A new rule goes to the head of the list, so SetBiasRange and SetBias always edit the rule
    // created last. A script therefore creates a rule and sets its slots and value before creating
    // the next.
    t.push_back(Method<&CreateBiasRule>("Tech_CreateBiasRule", "self",
                                        "Puts a new bias rule with every range slot unset at the "
                                        "head of the bias rule list."));
    // The slot's range is copied from Tech's first range condition, so the bounds are set first.
    // For example, setting greatereq 100 and less 200 and then calling Tech_SetBiasRange 0 gives
    // slot 0 the range from 100 up to below 200.
    t.push_back(Method<&SetBiasRange>(
        "Tech_SetBiasRange", "self i",
        "Sets the range of the newest bias rule's slot i from the first range condition."));
    t.push_back(Method<&SetBias>("Tech_SetBias", "self bias",
                                 "Sets the bias value of the newest bias rule."));
    t.push_back(Method<&ResetHammerRules>("Tech_ResetHammerRules", "self",
                                          "Empties the hammer rule list."));
    // Hammer rules keep the same newest-first order as bias rules, and Tech_SetHammerRange
    // likewise copies the first range condition into slot i.
    t.push_back(Method<&CreateHammerRule>("Tech_CreateHammerRule", "self",
                                          "Puts a new hammer rule with every range slot unset at "
                                          "the head of the hammer rule list."));
    t.push_back(Method<&SetHammerRange>(
        "Tech_SetHammerRange", "self i",
        "Sets the range of the newest hammer rule's slot i from the first range condition."));
    // Unlike Tech_SetBias, this takes an index, because a hammer rule holds several values, each
    // chosen by i.
    t.push_back(Method<&SetHammer>("Tech_SetHammer", "self i bias",
                                   "Sets value i of the newest hammer rule to bias."));
    t.push_back(Destructor<&DeleteTech>("Tech"));
    t.push_back(ClassCommand("Tech", kTypeTech, &DestroyTech));

    // Set copies the given Tech into the engine, so later changes to that Tech object reach the
    // engine only through another set. The handle from get refers to the engine's own settings, so
    // changing its attributes changes the engine.
    AddAttributeCommands<&SetEngineTech, &GetEngineTech>(
        t, "API", "tech",
        "the engine's settings: set copies a Tech object in, get gives a handle to the engine's "
        "own.");
    // _dpFile and dpId are storage for scripts only: per the help texts nothing registered here
    // reads them, so a distributed job script can keep its job file and id on the engine between
    // calls.
    AddAttribute<&API::_dpFile>(t, "API", "_dpFile",
                                "a free text of at most 1024 bytes for scripts (the job file of a "
                                "distributed run, say); no command reads it.");
    AddAttribute<&API::hostName>(t, "API", "hostName",
                                 "the host name (at most 128 bytes), filled by HostName.");
    AddAttribute<&API::ipaddr>(
        t, "API", "ipaddr", "the dotted IPv4 address (at most 16 bytes), filled by GetIPAddress.");
    // _not is one switch shared by the relational queries and Non90, so a script that sets it for
    // one query must set it back before the next.
    AddAttribute<&API::_not>(
        t, "API", "_not",
        "whether relational queries and Non90 invert their selection (non-zero).");
    // _edge likewise switches both booleans and relational queries at once from polygons to edges.
    AddAttribute<&API::_edge>(
        t, "API", "_edge",
        "whether booleans and relational queries give edges instead of polygons (non-zero).");
    AddAttribute<&API::hierarchical>(
        t, "API", "hierarchical", "whether layer operations run in hierarchical mode (non-zero).");
    // areaIter is kept by the script of a run over many areas. API_Density starts a new report
    // when it is 1, so the count starts at 1 for each run.
    AddAttribute<&API::areaIter>(
        t, "API", "areaIter",
        "the number of the current area of a run over many areas; 1 starts a new density report.");
    AddAttribute<&API::areaReportIter>(t, "API", "areaReportIter",
                                       "every how many areas SetArea prints its area line.");
    AddAttribute<&API::dpId>(t, "API", "dpId", "a free integer for scripts; no command reads it.");
    // API's entries follow Tech's pattern: constructor first, methods next, destructor and class
    // command last.
    t.push_back(Constructor<&NewAPI>("API"));
    t.push_back(Method<&HostName>("API_HostName", "self",
                                  "Gives this machine's host name and keeps it in hostName."));
    t.push_back(Method<&API::ReportCount>("API_ReportCount", "self",
                                          "Prints every run counter that is not 0: the violation "
                                          "vertices of each check and the saved polygons."));
    // A failed open leaves the previous log in use, so a result of 0 is the only sign that the new
    // file receives nothing.
    t.push_back(
        Method<&API::OpenLog>("API_OpenLog", "self log",
                              "Opens a log file that receives every engine line besides standard "
                              "output; 1 when opened, 0 (previous log kept) when not."));
    t.push_back(Method<&API::CloseLog>("API_CloseLog", "self", "Closes the log file."));
    t.push_back(
        Method<&API::Print>("API_Print", "self msg", "Prints msg to standard output and the log."));
    // Libraries live in numbered slots. API_SetLibrary picks the current slot, and the commands
    // whose help names the current library act on that slot only.
    t.push_back(Method<&API::ExistLibrary>(
        "API_ExistLibrary", "self lid", "1 when library slot lid holds an open library, else 0."));
    t.push_back(Method<&API::GetLibraryPath>("API_GetLibraryPath", "self lid",
                                             "Gives the folder of the library in slot lid."));
    t.push_back(Method<&API::SetLibrary>("API_SetLibrary", "self lid",
                                         "Makes slot lid the current library slot."));
    // OpenLibrary does not create the folder, so a new library needs its folder made before this
    // call.
    t.push_back(Method<&API::OpenLibrary>("API_OpenLibrary", "self libName gz",
                                          "Opens the library in the existing folder libName in "
                                          "the current slot (the folder is not created); gz "
                                          "selects gzip-compressed cell data."));
    // Closing drops unsaved changes; API_UpdateLibrary is called first to keep them.
    t.push_back(Method<&API::CloseLibrary>("API_CloseLibrary", "self",
                                           "Closes the current slot's library without saving."));
    t.push_back(Method<&API::CloseLibraries>("API_CloseLibraries", "self",
                                             "Closes the libraries of every slot without saving."));
    t.push_back(
        Method<&API::UpdateLibrary>("API_UpdateLibrary", "self",
                                    "Writes the current library's changes to its folder (locked, "
                                    "each file put in place whole) and prints the summary."));
    t.push_back(Method<&API::UpdateLibraries>("API_UpdateLibraries", "self",
                                              "Writes the changes of every open library."));
    t.push_back(Method<&API::LoadLibraryInfo>(
        "API_LoadLibraryInfo", "self",
        "Reads the current library's info, names and texts files; 1 on success."));
    t.push_back(Method<&API::LoadLibraryInfos>(
        "API_LoadLibraryInfos", "self",
        "Reads the info files of every open library; 1 on success."));
    t.push_back(Method<&API::LoadLibraryAll>("API_LoadLibraryAll", "self db",
                                             "Reads the current library and all its cells; 1."));
    // The working cell chosen by API_SetArea keeps its geometry; every other cell of the current
    // library is unloaded.
    t.push_back(Method<&API::ClearMemory>(
        "API_ClearMemory", "self",
        "Unloads the current library's cell geometry except the working cell's."));
    t.push_back(Method<&API::ChangeDBUnit>("API_ChangeDBUnit", "self unit",
                                           "Sets the current library's database unit to unit nm."));
    t.push_back(Method<&API::ScaleOut>("API_ScaleOut", "self sf",
                                       "Sets the current library's output scale to sf."));
    t.push_back(Method<&API::TotalCell>("API_TotalCell", "self",
                                        "Gives the number of cells of the current library."));
    t.push_back(Method<&API::TotalRoot>("API_TotalRoot", "self",
                                        "Gives the number of top cells of the current library."));
    t.push_back(
        Method<&API::GetCellName>("API_GetCellName", "self i", "Gives the name of cell i."));
    t.push_back(
        Method<&API::GetRootName>("API_GetRootName", "self i", "Gives the name of top cell i."));
    // CreateCell, RenameCell, AddInstance, ReplaceCellNamed and RemoveCellNamed are free
    // functions, not API members, and receive the engine as self, the way the area getters of
    // area_commands.cpp do.
    t.push_back(Method<&CreateCell>("API_CreateCell", "self cname",
                                    "Adds an empty cell named cname and gives its index."));
    t.push_back(Method<&RenameCell>("API_RenameCell", "self cname1 cname2",
                                    "Renames cell cname1 to cname2."));
    // x and y are in database units here, unlike the nm used by SetArea and the layer operations.
    t.push_back(Method<&AddInstance>(
        "API_AddInstance", "self cname pname x y ori",
        "Places cell cname in cell pname at x, y (database units) with orientation ori (0-3 "
        "rotations by 90 degrees, 4-7 mirrored in x first)."));
    t.push_back(Method<&ReplaceCellNamed>(
        "API_ReplaceCell", "self cname1 cname2 pname",
        "Makes every reference to cell cname1 in pname and below it refer to cname2."));
    // Only the empty-pname form also deletes cname; with a named pname just the references below
    // that parent go.
    t.push_back(
        Method<&RemoveCellNamed>("API_RemoveCell", "self cname pname",
                                 "Removes the references to cell cname in pname and below it; with "
                                 "an empty pname, from every parent, and deletes the cell."));
    // The layer map and ignoreText apply to GDSII and OASIS loads, so both are set before these
    // calls.
    t.push_back(Method<&API::LoadGds>("API_LoadGds", "self gdsName gz prefix",
                                      "Loads a GDSII file (gz: gzip-compressed) into the current "
                                      "library, cell names prefixed with prefix; 1 on success."));
    t.push_back(Method<&API::OutputGds>(
        "API_OutputGds", "self gdsName gz",
        "Writes the current library as a GDSII file (gz: gzip-compressed); 1 on success."));
    t.push_back(Method<&LoadOasis>("API_LoadOasis", "self fname prefix",
                                   "Loads an OASIS file into the current library, cell names "
                                   "prefixed with prefix; 1 on success."));
    t.push_back(Method<&OutputOasis>("API_OutputOasis", "self fname",
                                     "Writes the current library as an OASIS file; 1 on success."));
    // A result of 0 covers any load that added no polygons, so 0 alone does not distinguish an
    // empty file from a failure.
    t.push_back(Method<&API::LoadPoly>("API_LoadPoly", "self fname cname layer datatype",
                                       "Loads a polygon text file into cell cname on layer, "
                                       "datatype; 1 when polygons were added, else 0."));
    t.push_back(Method<&API::OutputPoly>("API_OutputPoly", "self fname",
                                         "Writes the op layers of the working cell inside the area "
                                         "as a polygon text file; 1 on success."));
    // Most layer operations below work inside this area, so SetArea, or API_GetDPArea, comes
    // before them. A result of 0 means some open slot lacked cname.
    t.push_back(Method<&API::SetArea>(
        "API_SetArea", "self cname x1 y1 x2 y2",
        "Makes cname the working cell of every open slot and x1 y1 x2 y2 (nm) the area of later "
        "operations; 1, or 0 when a cell is missing."));
    t.push_back(Method<&API::GetCellId>("API_GetCellId", "self cname",
                                        "Gives the index of cell cname, -1 when there is none."));
    t.push_back(
        Method<&GetIPAddress>("API_GetIPAddress", "self hname",
                              "Gives the IPv4 address of host hname and keeps it in ipaddr."));
    // A worker loops on API_GetDPArea until it returns 0. A job naming a cell the library lacks is
    // skipped inside the call and is not returned.
    t.push_back(Method<&GetDPArea>("API_GetDPArea", "self ipaddr",
                                   "Asks the job dispatcher at ipaddr for the next area and makes "
                                   "it the working cell and area, skipping with an error line a "
                                   "job for no cell of the library; 1 when one came, 0 once none "
                                   "can come."));
    t.push_back(Method<&API::GetWorkingCell>("API_GetWorkingCell", "self",
                                             "Gives the name of the working cell."));
    // GetAreaX1 through GetPureAreaY2 are the free functions of area_commands.cpp. The four
    // rounded ones floor the low edges and ceil the high ones by AreaUnitsPerNm; the four Pure
    // ones return areaBox as stored.
    t.push_back(Method<&GetAreaX1>("API_GetAreaX1", "self",
                                   "Gives the area's left edge in nm, margin included."));
    t.push_back(Method<&GetAreaX2>("API_GetAreaX2", "self",
                                   "Gives the area's right edge in nm, margin included."));
    t.push_back(Method<&GetAreaY1>("API_GetAreaY1", "self",
                                   "Gives the area's bottom edge in nm, margin included."));
    t.push_back(Method<&GetAreaY2>("API_GetAreaY2", "self",
                                   "Gives the area's top edge in nm, margin included."));
    t.push_back(Method<&GetPureAreaX1>("API_GetPureAreaX1", "self",
                                       "Gives the area's left edge in nm as SetArea set it."));
    t.push_back(Method<&GetPureAreaX2>("API_GetPureAreaX2", "self",
                                       "Gives the area's right edge in nm as SetArea set it."));
    t.push_back(Method<&GetPureAreaY1>("API_GetPureAreaY1", "self",
                                       "Gives the area's bottom edge in nm as SetArea set it."));
    t.push_back(Method<&GetPureAreaY2>("API_GetPureAreaY2", "self",
                                       "Gives the area's top edge in nm as SetArea set it."));
    t.push_back(Method<&API::TotalLeaf>("API_TotalLeaf", "self",
                                        "Gives the number of leaf cells of the current library."));
    // The leaf walk keeps its place in the engine: API_GetFirstLeaf restarts it, and each
    // API_GetNextLeaf moves one step, giving an empty name once the leaves run out.
    t.push_back(Method<&API::GetFirstLeaf>(
        "API_GetFirstLeaf", "self",
        "Gives the name of the first leaf cell and starts the leaf walk."));
    t.push_back(Method<&API::GetNextLeaf>(
        "API_GetNextLeaf", "self", "Gives the name of the next leaf cell, empty after the last."));
    // The op layer sets are cleared in place, so a script resets them before adding the layers for
    // its next output or extraction.
    t.push_back(Method<&ResetOpLayers>("API_ResetOpLayers", "self", "Empties the op layer set."));
    t.push_back(
        Method<&ResetOpLayers2>("API_ResetOpLayers2", "self", "Empties the second op layer set."));
    t.push_back(Method<&AddOpLayer>("API_AddOpLayer", "self layer datatype",
                                    "Adds layer, datatype to the op layer set (the layers output "
                                    "and extraction commands and hierarchical mode work on)."));
    t.push_back(Method<&AddOpLayer2>("API_AddOpLayer2", "self layer datatype",
                                     "Adds layer, datatype to the second op layer set."));
    t.push_back(Method<&ResetLayerMap>("API_ResetLayerMap", "self", "Empties the layer map."));
    // The map is applied when a layout file is loaded, so it must be filled before API_LoadGds or
    // API_LoadOasis; mapping the same source twice keeps the first target.
    t.push_back(Method<&AddLayerMap>("API_AddLayerMap", "self layer1 datatype1 layer2 datatype2",
                                     "Maps layer1, datatype1 to layer2, datatype2 in layout files "
                                     "loaded later (a source layer keeps its first mapping)."));
    t.push_back(Method<&LayerExist>("API_LayerExist", "self layer datatype",
                                    "1 when the current library has layer, datatype, else 0."));
    // ExtractFlat, ExtractMerge and ExtractMsk, like OutputPoly, read the op layer set within the
    // area, so both the set and the area are fixed before they run.
    t.push_back(Method<&ExtractFlat>("API_ExtractFlat", "self gdsName gz",
                                     "Writes the op layers of the area, flattened into one cell, "
                                     "as a GDSII file; 1 on success."));
    t.push_back(Method<&ExtractMerge>("API_ExtractMerge", "self layer datatype gdsName gz",
                                      "Writes the op layers of the area merged into layer, "
                                      "datatype as a GDSII file; 1 on success."));
    t.push_back(Method<&ExtractHier>(
        "API_ExtractHier", "self gdsName gz",
        "Writes the cells of the area with their hierarchy as a GDSII file; 1 on success."));
    t.push_back(Method<&ExtractMsk>("API_ExtractMsk", "self layer fname",
                                    "Writes the op layers of the area merged as a mask text file "
                                    "with layer number layer; 1 on success."));
    // The temp DB is used in this order: SetTempDB names the file, OpenTempDB creates or truncates
    // it, SaveDB calls add layers, CloseTempDB ends it, and then CopyTempDB loads it into a cell
    // or AppendBinaries joins it to another file.
    t.push_back(Method<&API::SetTempDB>("API_SetTempDB", "self fname",
                                        "Names the temp DB file that SaveDB writes."));
    t.push_back(Method<&API::OpenTempDB>(
        "API_OpenTempDB", "self", "Opens the temp DB file for writing (created or truncated)."));
    t.push_back(Method<&API::CloseTempDB>("API_CloseTempDB", "self", "Closes the temp DB file."));
    t.push_back(Method<&API::CopyTempDB>(
        "API_CopyTempDB", "self cname",
        "Puts the layers saved in the temp DB into cell cname of the current library."));
    // The file joined in is a temp DB file, which is checked whole before any of its bytes join
    // fname1, so a record cut off by a writer that died is refused rather than spliced in.
    t.push_back(Method<&API::AppendBinaries>(
        "API_AppendBinaries", "self fname1 fname2",
        "Appends temp DB file fname2 to fname1 (joining the results of a distributed run)."));
    // In hierarchical mode SaveDB writes into the working cell instead of the temp DB file, so the
    // temp DB sequence above matters only outside that mode.
    t.push_back(Method<&API::SaveDB>(
        "API_SaveDB", "self layer1 datatype1 layer2 datatype2",
        "Saves temp layer layer1, datatype1 as layer layer2, datatype2 into the temp DB (in "
        "hierarchical mode into the working cell); 1, or 0 after an error."));
    t.push_back(Method<&SavePolygons>(
        "API_SavePoly", "self layer1 datatype1 fname",
        "Saves temp layer layer1, datatype1 as a polygon text file; 1, or 0 after an error."));
    // Temp layers are numbered handles and most operations below return a new one, so a script
    // frees those it no longer needs with ResetTempLayer or ResetTempLayers.
    t.push_back(Method<&API::ResetTempLayer>("API_ResetTempLayer", "self layer",
                                             "Frees temp layer layer."));
    t.push_back(
        Method<&API::ResetTempLayers>("API_ResetTempLayers", "self", "Frees every temp layer."));
    t.push_back(Method<&API::GetTempLayer>("API_GetTempLayer", "self",
                                           "Gives the number of a new empty temp layer."));
    // Relate sweeps the two layers once, and each query below reads the Relational DB it left
    // instead of sweeping again, so Relate must come first.
    t.push_back(Method<&Relate>("API_Relate", "self layer1 datatype1 layer2 datatype2",
                                "Sweeps two layers once into a Relational DB kept in a new temp "
                                "layer, which the relational queries read; gives its number."));
    // Each relational query is RelationalOp with a different MergeOp fixed as the second template
    // argument, so one function serves every name from API_ROR1 to API_OVER2.
    t.push_back(Method<&RelationalOp, MergeOp::OR1>(
        "API_ROR1", "self layer1 datatype1",
        "Gives a new temp layer: the union of the Relational DB's first layer."));
    t.push_back(Method<&RelationalOp, MergeOp::OR2>(
        "API_ROR2", "self layer1 datatype1",
        "Gives a new temp layer: the union of the Relational DB's second layer."));
    t.push_back(Method<&RelationalOp, MergeOp::OR>(
        "API_ROR", "self layer1 datatype1",
        "Gives a new temp layer: the union of both layers of the Relational DB."));
    t.push_back(Method<&RelationalOp, MergeOp::AND1>(
        "API_RAND1", "self layer1 datatype1",
        "Gives a new temp layer: where the Relational DB's first layer overlaps itself."));
    t.push_back(Method<&RelationalOp, MergeOp::AND2>(
        "API_RAND2", "self layer1 datatype1",
        "Gives a new temp layer: where the Relational DB's second layer overlaps itself."));
    t.push_back(Method<&RelationalOp, MergeOp::AND>(
        "API_RAND", "self layer1 datatype1",
        "Gives a new temp layer: the intersection of the Relational DB's two layers."));
    // DIFF and DIFF2 give the two directions of subtraction; across this group, the 2 suffix swaps
    // which layer is the subject.
    t.push_back(Method<&RelationalOp, MergeOp::DIFF>(
        "API_RDIFF", "self layer1 datatype1",
        "Gives a new temp layer: the first layer minus the second."));
    t.push_back(Method<&RelationalOp, MergeOp::DIFF2>(
        "API_RDIFF2", "self layer1 datatype1",
        "Gives a new temp layer: the second layer minus the first."));
    t.push_back(Method<&RelationalOp, MergeOp::XOR>(
        "API_RXOR", "self layer1 datatype1",
        "Gives a new temp layer: the exclusive or of the two layers."));
    // The selection queries from SIN to OVER2 honour _not, so with it set they return the polygons
    // that fail the test.
    t.push_back(
        Method<&RelationalOp, MergeOp::SIN>("API_SIN", "self layer1 datatype1",
                                            "Gives a new temp layer: polygons of the first layer "
                                            "strictly inside the second (_not inverts)."));
    t.push_back(
        Method<&RelationalOp, MergeOp::SIN2>("API_SIN2", "self layer1 datatype1",
                                             "Gives a new temp layer: polygons of the second layer "
                                             "strictly inside the first (_not inverts)."));
    t.push_back(
        Method<&RelationalOp, MergeOp::SOUT>("API_SOUT", "self layer1 datatype1",
                                             "Gives a new temp layer: polygons of the first layer "
                                             "strictly outside the second (_not inverts)."));
    t.push_back(
        Method<&RelationalOp, MergeOp::SOUT2>("API_SOUT2", "self layer1 datatype1",
                                              "Gives a new temp layer: polygons of the second "
                                              "layer strictly outside the first (_not inverts)."));
    t.push_back(Method<&RelationalOp, MergeOp::TIN>(
        "API_TIN", "self layer1 datatype1",
        "Gives a new temp layer: polygons of the first layer inside the second and touching its "
        "boundary (_not inverts)."));
    t.push_back(Method<&RelationalOp, MergeOp::TIN2>(
        "API_TIN2", "self layer1 datatype1",
        "Gives a new temp layer: polygons of the second layer inside the first and touching its "
        "boundary (_not inverts)."));
    t.push_back(
        Method<&RelationalOp, MergeOp::TOUT>("API_TOUT", "self layer1 datatype1",
                                             "Gives a new temp layer: polygons of the first layer "
                                             "outside the second and touching it (_not inverts)."));
    t.push_back(Method<&RelationalOp, MergeOp::TOUT2>(
        "API_TOUT2", "self layer1 datatype1",
        "Gives a new temp layer: polygons of the second layer outside the first and touching it "
        "(_not inverts)."));
    t.push_back(Method<&RelationalOp, MergeOp::INSIDE>(
        "API_INSIDE", "self layer1 datatype1",
        "Gives a new temp layer: polygons of the first layer inside the second, touching allowed "
        "(_not inverts)."));
    t.push_back(Method<&RelationalOp, MergeOp::INSIDE2>(
        "API_INSIDE2", "self layer1 datatype1",
        "Gives a new temp layer: polygons of the second layer inside the first, touching allowed "
        "(_not inverts)."));
    t.push_back(Method<&RelationalOp, MergeOp::OUTSIDE>(
        "API_OUTSIDE", "self layer1 datatype1",
        "Gives a new temp layer: polygons of the first layer outside the second, touching allowed "
        "(_not inverts)."));
    t.push_back(Method<&RelationalOp, MergeOp::OUTSIDE2>(
        "API_OUTSIDE2", "self layer1 datatype1",
        "Gives a new temp layer: polygons of the second layer outside the first, touching allowed "
        "(_not inverts)."));
    t.push_back(
        Method<&RelationalOp, MergeOp::OVER>("API_OVER", "self layer1 datatype1",
                                             "Gives a new temp layer: polygons of the first layer "
                                             "that overlap the second (_not inverts)."));
    t.push_back(
        Method<&RelationalOp, MergeOp::OVER2>("API_OVER2", "self layer1 datatype1",
                                              "Gives a new temp layer: polygons of the second "
                                              "layer that overlap the first (_not inverts)."));
    // Append changes layer1 itself and returns its number, unlike the operations below, which each
    // return a new temp layer.
    t.push_back(
        Method<&Append>("API_Append", "self layer1 datatype1 layer2 datatype2",
                        "Appends layer layer2, datatype2 to temp layer layer1 and gives layer1."));
    // Two forms share the name API_OR and differ in their argument lists: the one-layer form runs
    // BooleanOneLayer with OR1, the two-layer form BooleanOp with OR. One help text serves both.
    t.push_back(Overloaded(
        Method<&BooleanOneLayer, MergeOp::OR1>("API_OR", "self layer1 datatype1"),
        Method<&BooleanOp, MergeOp::OR>("API_OR", "self layer1 datatype1 layer2 datatype2"),
        "Gives a new temp layer: the merge of one layer, or the union of two."));
    // API_AND pairs AND1 for one layer with AND for two in the same way, while XOR and DIFF below
    // take two layers only.
    t.push_back(Overloaded(
        Method<&BooleanOneLayer, MergeOp::AND1>("API_AND", "self layer1 datatype1"),
        Method<&BooleanOp, MergeOp::AND>("API_AND", "self layer1 datatype1 layer2 datatype2"),
        "Gives a new temp layer: where one layer overlaps itself, or the intersection of two."));
    t.push_back(Method<&BooleanOp, MergeOp::XOR>(
        "API_XOR", "self layer1 datatype1 layer2 datatype2",
        "Gives a new temp layer: the exclusive or of two layers."));
    t.push_back(Method<&BooleanOp, MergeOp::DIFF>(
        "API_DIFF", "self layer1 datatype1 layer2 datatype2",
        "Gives a new temp layer: the first layer minus the second."));
    // MergeLayers takes no layer argument; its input is the op layer set of the working cell.
    t.push_back(Method<&MergeLayers>("API_MergeLayers", "self",
                                     "Gives a new temp layer: the op layers of the working cell "
                                     "inside the area merged into one."));
    t.push_back(Method<&Compress>("API_Compress", "self layer1 datatype1 dev",
                                  "Gives a new temp layer: the layer's outlines with vertices "
                                  "within dev of a straight line removed."));
    // The sign of amount picks the direction: 50 grows each polygon by 50 nm, and -50 shrinks it
    // by 50 nm.
    t.push_back(Method<&SIZING>("API_SIZING", "self layer1 datatype1 amount",
                                "Gives a new temp layer: the layer grown (amount > 0) or shrunk "
                                "(amount < 0) by amount nm."));
    // SSpace, SWidth and SEnc are the quick sizing-based checks, while SPACE, WIDTH and Enc below
    // measure edges and take a kind argument.
    t.push_back(Method<&SSpace>("API_SSpace", "self layer1 datatype1 amount",
                                "Gives a new temp layer: regions where the layer's polygons come "
                                "closer than amount nm (quick, sizing-based)."));
    t.push_back(Method<&SWidth>("API_SWidth", "self layer1 datatype1 amount",
                                "Gives a new temp layer: where each polygon, shrunk on its own by "
                                "half of amount nm, turns over (narrower than amount), and a "
                                "square at every acute convex corner."));
    t.push_back(Method<&SEnc>("API_SEnc", "self layer1 datatype1 layer2 datatype2 amount",
                              "Gives a new temp layer: regions where the first layer is enclosed "
                              "by the second by less than amount nm (quick, sizing-based)."));
    // API_SPACE is overloaded like API_OR: four arguments after self check one layer against
    // itself, and six check two layers against each other.
    t.push_back(Overloaded(
        Method<&SPACE>("API_SPACE", "self layer1 datatype1 amount kind"),
        Method<&SPACE2>("API_SPACE", "self layer1 datatype1 layer2 datatype2 amount kind"),
        "Gives a new temp layer of markers where edges of one layer, or of two layers, face closer "
        "than amount nm; kind selects corner and edge-pair handling."));
    // The C-prefixed checks measure any-angle data and take no kind argument.
    t.push_back(Method<&CSPACE>("API_CSPACE", "self layer1 datatype1 amount",
                                "Gives a new temp layer of markers where facing edges of one layer "
                                "are closer than amount nm, measured on any-angle data."));
    t.push_back(Method<&WIDTH>("API_WIDTH", "self layer1 datatype1 amount kind",
                               "Gives a new temp layer of markers where the layer is narrower than "
                               "amount nm; kind selects corner and edge-pair handling."));
    t.push_back(Method<&CWIDTH>("API_CWIDTH", "self layer1 datatype1 amount",
                                "Gives a new temp layer of markers where the layer is narrower "
                                "than amount nm, measured on any-angle data."));
    t.push_back(Method<&Enc>("API_Enc", "self layer1 datatype1 layer2 datatype2 amount kind",
                             "Gives a new temp layer of markers where the second layer encloses "
                             "the first by less than amount nm; kind selects corner handling."));
    t.push_back(Method<&CEnc>("API_CEnc", "self layer1 datatype1 layer2 datatype2 amount",
                              "Gives a new temp layer of markers where the second layer encloses "
                              "the first by less than amount nm, measured on any-angle data."));
    // The rule tables are built from the Tech rule lists. The lists are therefore filled with the
    // Tech_Create and Tech_Set methods first, and ExtractEdges, EdgeBias, ExtractLineEnds and
    // HammerHead run only after the matching build.
    t.push_back(Method<&CreateBiasRuleDB>(
        "API_CreateBiasRuleDB", "self",
        "Builds the bias rule table from the Tech bias rules, for ExtractEdges and EdgeBias."));
    t.push_back(Method<&CreateHammerRuleDB>("API_CreateHammerRuleDB", "self",
                                            "Builds the hammer rule table from the Tech hammer "
                                            "rules, for ExtractLineEnds and HammerHead."));
    // API_ExtractEdges is overloaded: two arguments after self measure a layer against itself, and
    // six measure it against two other layers.
    t.push_back(Overloaded(
        Method<&ExtractEdges>("API_ExtractEdges", "self layer1 datatype1"),
        Method<&ExtractEdgesAgainst>("API_ExtractEdges",
                                     "self layer1 datatype1 layer2 datatype2 layer3 datatype3"),
        "Gives a new edge layer: the edge stretches whose inside and outside distances (to the "
        "layer itself, or to two other layers) match a bias rule."));
    t.push_back(Method<&EdgeBias>("API_EdgeBias", "self layer1 datatype1",
                                  "Gives a new temp layer: the layer with every edge stretch moved "
                                  "by its bias rule's value."));
    t.push_back(Method<&ExtractLineEnds>(
        "API_ExtractLineEnds", "self layer1 datatype1",
        "Gives a new edge layer: the line-end edges of the layer that match a hammer rule."));
    t.push_back(Method<&HammerHead>("API_HammerHead", "self layer1 datatype1",
                                    "Gives a new temp layer: the layer with hammerheads added at "
                                    "line ends by the hammer rules."));
    t.push_back(
        Method<&Holes>("API_Holes", "self layer1 datatype1",
                       "Gives a new temp layer: the holes of the layer's polygons as polygons."));
    t.push_back(
        Method<&FillHoles>("API_FillHoles", "self layer1 datatype1",
                           "Gives a new temp layer: the layer's polygons without their holes."));
    t.push_back(Method<&Inverse>("API_Inverse", "self layer1 datatype1",
                                 "Gives a new temp layer: the area minus the layer."));
    // AREA, Length, LineEnd, LineEndSide and NPoints below read the first range condition, so its
    // Tech fields are set before each call, and stale ones are cleared with ResetRange.
    t.push_back(Method<&ResetRange>("API_ResetRange", "self", "Unsets the first range condition."));
    t.push_back(
        Method<&ResetRange2>("API_ResetRange2", "self", "Unsets the second range condition."));
    t.push_back(Method<&AREA>(
        "API_AREA", "self layer1 datatype1",
        "Gives a new temp layer: the polygons whose area passes the range condition."));
    t.push_back(Method<&Length>("API_Length", "self layer1 datatype1 size",
                                "Gives a new temp layer: the edges whose length passes the range "
                                "condition, each grown into a marker by size nm."));
    t.push_back(Method<&LineEnd>("API_LineEnd", "self layer1 datatype1",
                                 "Gives a new temp layer: the polygons' line-end edges whose "
                                 "length passes the range condition."));
    t.push_back(
        Method<&LineEndSide>("API_LineEndSide", "self layer1 datatype1 size1 size2",
                             "Gives a new temp layer: side pieces at line ends whose length passes "
                             "the range condition, sized by size1 and size2."));
    t.push_back(Method<&NPoints>(
        "API_NPoints", "self layer1 datatype1",
        "Gives a new temp layer: the polygons whose vertex count passes the range condition."));
    t.push_back(Method<&Acute>("API_Acute", "self layer1 datatype1 size",
                               "Gives a new temp layer: markers of size nm at acute corners."));
    t.push_back(Method<&Offgrid>(
        "API_Offgrid", "self layer1 datatype1 grid size",
        "Gives a new temp layer: markers of size nm at vertices off the grid of grid nm."));
    t.push_back(
        Method<&Turn90>("API_Turn90", "self layer1 datatype1",
                        "Gives a new temp layer: the edges that follow a right-angle turn."));
    t.push_back(Method<&Non90>("API_Non90", "self layer1 datatype1",
                               "Gives a new temp layer: the edges that are neither horizontal nor "
                               "vertical (_not inverts)."));
    t.push_back(Method<&Non45>("API_Non45", "self layer1 datatype1 size",
                               "Gives a new temp layer: markers of size nm on edges that are "
                               "neither axis-parallel nor diagonal."));
    t.push_back(Method<&Shift>("API_Shift", "self layer1 datatype1 dx dy",
                               "Gives a new temp layer: the layer moved by dx, dy nm."));
    // Rectangle is the only command here whose help names both range conditions.
    t.push_back(Method<&Rectangle>("API_Rectangle", "self layer1 datatype1",
                                   "Gives a new temp layer: the rectangles whose sides pass the "
                                   "first and second range conditions."));
    t.push_back(Method<&JogFill>("API_JogFill", "self layer1 datatype1 size",
                                 "Gives a new temp layer: the small pieces that fill steps of the "
                                 "outlines narrower than size nm."));
    // Each call appends one line to fname, and with areaIter at 1 the report starts anew, so a run
    // over many areas builds one report.
    t.push_back(Method<&Density>("API_Density", "self layer1 datatype1 fname",
                                 "Appends the layer's coverage of the area as one line to the "
                                 "density report fname (a new report when areaIter is 1)."));
    // FixSmallAcute, FixSelfCross and SizeUp change every cell of the library and save it
    // themselves, unlike the temp-layer operations around them.
    t.push_back(Method<&RepairSmallAcute>(
        "API_FixSmallAcute", "self layer1 datatype1 layer2 datatype2",
        "Writes a copy of library layer layer1, datatype1 with acute corners corrected into "
        "layer2, datatype2 in every cell, and saves the library."));
    t.push_back(Method<&FindSelfCrossings>(
        "API_FindSelfCross", "self layer datatype size",
        "Marks the points where polygons of any layer touch or cross themselves with squares of "
        "half side size nm into library layer layer, datatype, in every cell."));
    t.push_back(
        Method<&FixSelfCrossings>("API_FixSelfCross", "self",
                                  "Splits the library's polygons that touch or cross themselves "
                                  "into simple ones, in every cell, and saves the library."));
    t.push_back(Method<&FractureVertical>(
        "API_FractureV", "self layer1 datatype1",
        "Gives a new temp layer: the layer cut vertically into turn-free pieces."));
    t.push_back(
        Method<&SizeUpLayer>("API_SizeUp", "self layer1 datatype1 layer2 datatype2 amount",
                             "Writes library layer layer1, datatype1 grown by amount nm into "
                             "layer2, datatype2 in every cell, and saves the library."));
    // BBox takes no layer argument; its temp layer comes from the area box alone.
    t.push_back(Method<&API::BBox>(
        "API_BBox", "self", "Gives a new temp layer holding the area's box, margin included."));
    // The edge commands from EInverse to EConnect return edge layers, except Expand and EConnect,
    // which give polygon temp layers.
    t.push_back(Method<&EInverse>("API_EInverse", "self layer1 datatype1",
                                  "Gives a new edge layer: the edges reversed."));
    t.push_back(Method<&EShift>("API_EShift", "self layer1 datatype1 dist",
                                "Gives a new edge layer: every edge moved sideways by dist nm."));
    // API_Extend is overloaded: one distance lengthens both ends equally, and two lengthen start
    // and end separately, so dist 10 matches dist1 10 with dist2 10.
    t.push_back(Overloaded(Method<&Extend>("API_Extend", "self layer1 datatype1 dist"),
                           Method<&ExtendEnds>("API_Extend", "self layer1 datatype1 dist1 dist2"),
                           "Gives a new edge layer: every edge lengthened by dist nm at both ends, "
                           "or by dist1 at its start and dist2 at its end."));
    t.push_back(Method<&Expand>(
        "API_Expand", "self layer1 datatype1 dist",
        "Gives a new temp layer: every edge swept sideways by dist nm into a rectangle."));
    // EConnectPartial keeps edges that do not pair as open pieces, whereas EConnect fails when any
    // edge stays open.
    t.push_back(Method<&EConnectPartial>("API_EConnectPartial", "self layer1 datatype1",
                                         "Gives a new layer: edges joined where one ends at the "
                                         "next one's start; what does not pair stays open."));
    t.push_back(Method<&EConnect>("API_EConnect", "self layer1 datatype1",
                                  "Gives a new temp layer: edges linked head to tail into closed "
                                  "rings; fails when one stays open."));
    // HierarchyHandling uses the Tech thresholds above and the exclude and explode sets below, so
    // those are set before it runs; it saves the library itself.
    t.push_back(Method<&HierarchyHandling>(
        "API_HierarchyHandling", "self",
        "Reshapes the library's hierarchy for layer operations (flattening, exploding, leaf cells, "
        "splitting, variants by environment) and saves it; with a negative areaMargin prints "
        "statistics only."));
    t.push_back(Method<&RemoveEnvLayers>("API_RemoveEnvLayers", "self",
                                         "In hierarchical mode, removes the environment layers the "
                                         "hierarchy handler added to leaf cells."));
    t.push_back(Method<&HierarchyInverse>(
        "API_HInverse", "self layer1 datatype1 mode",
        "Writes into layer1, datatype1 of every cell the inverse of its geometry within the "
        "hierarchy (mode 0 subtracts a cell's own geometry)."));
    // The exclude, explode and flatten sets only collect names: nothing changes until
    // HierarchyHandling runs, or API_FlattenCells for the flatten set.
    t.push_back(Method<&ExcludeCell>(
        "API_ExcludeCell", "self cname",
        "Adds cell cname to the exclude set: the hierarchy handler makes no variants of it."));
    t.push_back(
        Method<&ResetExcludeCells>("API_ResetExcludeCells", "self", "Empties the exclude set."));
    t.push_back(Method<&ExplodeCell>(
        "API_ExplodeCell", "self cname",
        "Adds cell cname to the explode set, which the hierarchy handler explodes."));
    t.push_back(
        Method<&ResetExplodeCells>("API_ResetExplodeCells", "self", "Empties the explode set."));
    t.push_back(
        Method<&FlattenCell>("API_FlattenCell", "self cname",
                             "Adds cell cname to the flatten set, which FlattenCells flattens."));
    t.push_back(
        Method<&ResetFlattenCells>("API_ResetFlattenCells", "self", "Empties the flatten set."));
    t.push_back(Method<&FlattenListedCells>(
        "API_FlattenCells", "self", "Flattens the cells of the flatten set into their parents."));
    // API closes like Tech: DeleteAPI as destructor, then the class command with kTypeAPI and
    // DestroyAPI.
    t.push_back(Destructor<&DeleteAPI>("API"));
    t.push_back(ClassCommand("API", kTypeAPI, &DestroyAPI));

    // LinkClasses is called once, on the complete vector holding both classes' entries.
    LinkClasses(t);
    return t;
}

}  // namespace

// The table is built on the first call and kept in a function-local static, whose initialization
// the language runs once even with concurrent callers. Every later call returns a reference to
// that same const table.
const std::vector<CommandEntry> &CommandList() {
    static const std::vector<CommandEntry> table = BuildCommandList();
    return table;
}
