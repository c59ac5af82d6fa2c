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
#include "geometry/merge_engine.h"
#include "script/object_commands.h"
#include "script/object_lifecycle.h"
#include "script/temp_db_commands.h"

namespace {

// The value of Tech maxVertice: 0 for no limit of its own (GDSII output is then chopped only
// where one XY record cannot hold a polygon), else at least the four vertices of the smallest
// piece chopping makes; anything else could never be met and is refused when set.
struct VertexLimit {};

}  // namespace

template <> struct Arg<VertexLimit> {
    using Holder = int32_t;
    static const char *TypeText() { return "int"; }
    static ArgStatus Get(Tcl_Interp *, Tcl_Obj *word, Holder &value) {
        static_assert(GdsWriter::kMinVertexLimit == 4, "the refusal names the limit");
        ArgStatus status = ConvertInt(word, &value);
        if (status.code == kConversionOk && value != 0 && value < GdsWriter::kMinVertexLimit) {
            status.code = kValueError;
            status.reason = "maxVertice is 0 for no limit or at least 4 ";
        }
        return status;
    }
    static int32_t Pass(Holder value) { return value; }
};

namespace {

std::vector<CommandEntry> BuildCommandList() {
    std::vector<CommandEntry> t;

    AddAttribute<&Tech::reportDegree>(t, "Tech", "reportDegree");
    AddAttribute<&Tech::reportCount>(t, "Tech", "reportCount");
    AddAttribute<&Tech::maxVertice, VertexLimit>(t, "Tech", "maxVertice");
    AddAttribute<&Tech::maxSize>(t, "Tech", "maxSize");
    AddAttribute<&Tech::areaMargin>(t, "Tech", "areaMargin");
    AddAttribute<&Tech::areaMargin2>(t, "Tech", "areaMargin2");
    AddAttribute<&Tech::ignoreText>(t, "Tech", "ignoreText");
    AddAttribute<&Tech::less>(t, "Tech", "less");
    AddAttribute<&Tech::lesseq>(t, "Tech", "lesseq");
    AddAttribute<&Tech::greater>(t, "Tech", "greater");
    AddAttribute<&Tech::greatereq>(t, "Tech", "greatereq");
    AddAttribute<&Tech::eq>(t, "Tech", "eq");
    AddAttribute<&Tech::neq>(t, "Tech", "neq");
    AddAttribute<&Tech::less2>(t, "Tech", "less2");
    AddAttribute<&Tech::lesseq2>(t, "Tech", "lesseq2");
    AddAttribute<&Tech::greater2>(t, "Tech", "greater2");
    AddAttribute<&Tech::greatereq2>(t, "Tech", "greatereq2");
    AddAttribute<&Tech::eq2>(t, "Tech", "eq2");
    AddAttribute<&Tech::neq2>(t, "Tech", "neq2");
    AddAttributeCommands<&SetBiasRules, &GetBiasRules>(t, "Tech", "biasRules");
    AddAttributeCommands<&SetEndcapRules, &GetEndcapRules>(t, "Tech", "endcapRules");
    AddAttribute<&Tech::biasMinLength>(t, "Tech", "biasMinLength");
    AddAttribute<&Tech::biasCornerGuard>(t, "Tech", "biasCornerGuard");
    AddAttribute<&Tech::biasDiff>(t, "Tech", "biasDiff");
    AddAttribute<&Tech::biasShortMode>(t, "Tech", "biasShortMode");
    AddAttribute<&Tech::biasMergeMode>(t, "Tech", "biasMergeMode");
    AddAttribute<&Tech::endcapMinLength>(t, "Tech", "endcapMinLength");
    AddAttribute<&Tech::hammerSideAdjust>(t, "Tech", "hammerSideAdjust");
    AddAttribute<&Tech::flattenSize>(t, "Tech", "flattenSize");
    AddAttribute<&Tech::splitSize>(t, "Tech", "splitSize");
    AddAttribute<&Tech::explodeRate>(t, "Tech", "explodeRate");
    AddAttribute<&Tech::sparseRate>(t, "Tech", "sparseRate");
    AddAttribute<&Tech::overlapRate>(t, "Tech", "overlapRate");
    AddAttribute<&Tech::geoLevel>(t, "Tech", "geoLevel");
    AddAttribute<&Tech::transmittance>(t, "Tech", "transmittance");
    AddAttribute<&Tech::backTrans>(t, "Tech", "backTrans");
    AddAttribute<&Tech::phase>(t, "Tech", "phase");
    AddAttribute<&Tech::backPhase>(t, "Tech", "backPhase");
    t.push_back(Constructor<&NewTech>("Tech"));
    t.push_back(Method<&ResetBiasRules>("Tech_ResetBiasRules", "self"));
    t.push_back(Method<&CreateBiasRule>("Tech_CreateBiasRule", "self"));
    t.push_back(Method<&SetBiasRange>("Tech_SetBiasRange", "self i"));
    t.push_back(Method<&SetBias>("Tech_SetBias", "self bias"));
    t.push_back(Method<&ResetHammerRules>("Tech_ResetHammerRules", "self"));
    t.push_back(Method<&CreateHammerRule>("Tech_CreateHammerRule", "self"));
    t.push_back(Method<&SetHammerRange>("Tech_SetHammerRange", "self i"));
    t.push_back(Method<&SetHammer>("Tech_SetHammer", "self i bias"));
    t.push_back(Destructor<&DeleteTech>("Tech"));
    t.push_back(ClassCommand("Tech", kTypeTech, &DestroyTech));

    AddAttributeCommands<&SetEngineTech, &GetEngineTech>(t, "API", "tech");
    AddAttribute<&API::_dpFile>(t, "API", "_dpFile");
    AddAttribute<&API::hostName>(t, "API", "hostName");
    AddAttribute<&API::ipaddr>(t, "API", "ipaddr");
    AddAttribute<&API::_not>(t, "API", "_not");
    AddAttribute<&API::_edge>(t, "API", "_edge");
    AddAttribute<&API::hierarchical>(t, "API", "hierarchical");
    AddAttribute<&API::areaIter>(t, "API", "areaIter");
    AddAttribute<&API::areaReportIter>(t, "API", "areaReportIter");
    AddAttribute<&API::dpId>(t, "API", "dpId");
    t.push_back(Constructor<&NewAPI>("API"));
    t.push_back(Method<&HostName>("API_HostName", "self"));
    t.push_back(Method<&API::ReportCount>("API_ReportCount", "self"));
    t.push_back(Method<&API::OpenLog>("API_OpenLog", "self log"));
    t.push_back(Method<&API::CloseLog>("API_CloseLog", "self"));
    t.push_back(Method<&API::Print>("API_Print", "self msg"));
    t.push_back(Method<&API::ExistLibrary>("API_ExistLibrary", "self lid"));
    t.push_back(Method<&API::GetLibraryPath>("API_GetLibraryPath", "self lid"));
    t.push_back(Method<&API::SetLibrary>("API_SetLibrary", "self lid"));
    t.push_back(Method<&API::OpenLibrary>("API_OpenLibrary", "self libName gz"));
    t.push_back(Method<&API::CloseLibrary>("API_CloseLibrary", "self"));
    t.push_back(Method<&API::CloseLibraries>("API_CloseLibraries", "self"));
    t.push_back(Method<&API::UpdateLibrary>("API_UpdateLibrary", "self"));
    t.push_back(Method<&API::UpdateLibraries>("API_UpdateLibraries", "self"));
    t.push_back(Method<&API::LoadLibraryInfo>("API_LoadLibraryInfo", "self"));
    t.push_back(Method<&API::LoadLibraryInfos>("API_LoadLibraryInfos", "self"));
    t.push_back(Method<&API::LoadLibraryAll>("API_LoadLibraryAll", "self db"));
    t.push_back(Method<&API::ClearMemory>("API_ClearMemory", "self"));
    t.push_back(Method<&API::ChangeDBUnit>("API_ChangeDBUnit", "self unit"));
    t.push_back(Method<&API::ScaleOut>("API_ScaleOut", "self sf"));
    t.push_back(Method<&API::TotalCell>("API_TotalCell", "self"));
    t.push_back(Method<&API::TotalRoot>("API_TotalRoot", "self"));
    t.push_back(Method<&API::GetCellName>("API_GetCellName", "self i"));
    t.push_back(Method<&API::GetRootName>("API_GetRootName", "self i"));
    t.push_back(Method<&CreateCell>("API_CreateCell", "self cname"));
    t.push_back(Method<&RenameCell>("API_RenameCell", "self cname1 cname2"));
    t.push_back(Method<&AddInstance>("API_AddInstance", "self cname pname x y ori"));
    t.push_back(Method<&ReplaceCellNamed>("API_ReplaceCell", "self cname1 cname2 pname"));
    t.push_back(Method<&RemoveCellNamed>("API_RemoveCell", "self cname pname"));
    t.push_back(Method<&API::LoadGds>("API_LoadGds", "self gdsName gz prefix"));
    t.push_back(Method<&API::OutputGds>("API_OutputGds", "self gdsName gz"));
    t.push_back(Method<&LoadOasis>("API_LoadOasis", "self fname prefix"));
    t.push_back(Method<&OutputOasis>("API_OutputOasis", "self fname"));
    t.push_back(Method<&API::LoadPoly>("API_LoadPoly", "self fname cname layer datatype"));
    t.push_back(Method<&API::OutputPoly>("API_OutputPoly", "self fname"));
    t.push_back(Method<&API::SetArea>("API_SetArea", "self cname x1 y1 x2 y2"));
    t.push_back(Method<&API::GetCellId>("API_GetCellId", "self cname"));
    t.push_back(Method<&GetIPAddress>("API_GetIPAddress", "self hname"));
    t.push_back(Method<&GetDPArea>("API_GetDPArea", "self ipaddr"));
    t.push_back(Method<&API::GetWorkingCell>("API_GetWorkingCell", "self"));
    t.push_back(Method<&GetAreaX1>("API_GetAreaX1", "self"));
    t.push_back(Method<&GetAreaX2>("API_GetAreaX2", "self"));
    t.push_back(Method<&GetAreaY1>("API_GetAreaY1", "self"));
    t.push_back(Method<&GetAreaY2>("API_GetAreaY2", "self"));
    t.push_back(Method<&GetPureAreaX1>("API_GetPureAreaX1", "self"));
    t.push_back(Method<&GetPureAreaX2>("API_GetPureAreaX2", "self"));
    t.push_back(Method<&GetPureAreaY1>("API_GetPureAreaY1", "self"));
    t.push_back(Method<&GetPureAreaY2>("API_GetPureAreaY2", "self"));
    t.push_back(Method<&API::TotalLeaf>("API_TotalLeaf", "self"));
    t.push_back(Method<&API::GetFirstLeaf>("API_GetFirstLeaf", "self"));
    t.push_back(Method<&API::GetNextLeaf>("API_GetNextLeaf", "self"));
    t.push_back(Method<&ResetOpLayers>("API_ResetOpLayers", "self"));
    t.push_back(Method<&ResetOpLayers2>("API_ResetOpLayers2", "self"));
    t.push_back(Method<&AddOpLayer>("API_AddOpLayer", "self layer datatype"));
    t.push_back(Method<&AddOpLayer2>("API_AddOpLayer2", "self layer datatype"));
    t.push_back(Method<&ResetLayerMap>("API_ResetLayerMap", "self"));
    t.push_back(Method<&AddLayerMap>("API_AddLayerMap", "self layer1 datatype1 layer2 datatype2"));
    t.push_back(Method<&LayerExist>("API_LayerExist", "self layer datatype"));
    t.push_back(Method<&ExtractFlat>("API_ExtractFlat", "self gdsName gz"));
    t.push_back(Method<&ExtractMerge>("API_ExtractMerge", "self layer datatype gdsName gz"));
    t.push_back(Method<&ExtractHier>("API_ExtractHier", "self gdsName gz"));
    t.push_back(Method<&ExtractMsk>("API_ExtractMsk", "self layer fname"));
    t.push_back(Method<&API::SetTempDB>("API_SetTempDB", "self fname"));
    t.push_back(Method<&API::OpenTempDB>("API_OpenTempDB", "self"));
    t.push_back(Method<&API::CloseTempDB>("API_CloseTempDB", "self"));
    t.push_back(Method<&API::CopyTempDB>("API_CopyTempDB", "self cname"));
    t.push_back(Method<&API::AppendBinaries>("API_AppendBinaries", "self fname1 fname2"));
    t.push_back(Method<&API::SaveDB>("API_SaveDB", "self layer1 datatype1 layer2 datatype2"));
    t.push_back(Method<&SavePolygons>("API_SavePoly", "self layer1 datatype1 fname"));
    t.push_back(Method<&API::ResetTempLayer>("API_ResetTempLayer", "self layer"));
    t.push_back(Method<&API::ResetTempLayers>("API_ResetTempLayers", "self"));
    t.push_back(Method<&API::GetTempLayer>("API_GetTempLayer", "self"));
    t.push_back(Method<&Relate>("API_Relate", "self layer1 datatype1 layer2 datatype2"));
    t.push_back(Method<&RelationalOp, MergeOp::OR1>("API_ROR1", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::OR2>("API_ROR2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::OR>("API_ROR", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::AND1>("API_RAND1", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::AND2>("API_RAND2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::AND>("API_RAND", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::DIFF>("API_RDIFF", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::DIFF2>("API_RDIFF2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::XOR>("API_RXOR", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::SIN>("API_SIN", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::SIN2>("API_SIN2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::SOUT>("API_SOUT", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::SOUT2>("API_SOUT2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::TIN>("API_TIN", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::TIN2>("API_TIN2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::TOUT>("API_TOUT", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::TOUT2>("API_TOUT2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::INSIDE>("API_INSIDE", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::INSIDE2>("API_INSIDE2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::OUTSIDE>("API_OUTSIDE", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::OUTSIDE2>("API_OUTSIDE2", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::OVER>("API_OVER", "self layer1 datatype1"));
    t.push_back(Method<&RelationalOp, MergeOp::OVER2>("API_OVER2", "self layer1 datatype1"));
    t.push_back(Method<&Append>("API_Append", "self layer1 datatype1 layer2 datatype2"));
    t.push_back(Overloaded(
        Method<&BooleanOneLayer, MergeOp::OR1>("API_OR", "self layer1 datatype1"),
        Method<&BooleanOp, MergeOp::OR>("API_OR", "self layer1 datatype1 layer2 datatype2")));
    t.push_back(Overloaded(
        Method<&BooleanOneLayer, MergeOp::AND1>("API_AND", "self layer1 datatype1"),
        Method<&BooleanOp, MergeOp::AND>("API_AND", "self layer1 datatype1 layer2 datatype2")));
    t.push_back(Method<&BooleanOp, MergeOp::XOR>("API_XOR", "self layer1 datatype1 layer2 datatype2"));
    t.push_back(Method<&BooleanOp, MergeOp::DIFF>("API_DIFF", "self layer1 datatype1 layer2 datatype2"));
    t.push_back(Method<&MergeLayers>("API_MergeLayers", "self"));
    t.push_back(Method<&Compress>("API_Compress", "self layer1 datatype1 dev"));
    t.push_back(Method<&SIZING>("API_SIZING", "self layer1 datatype1 amount"));
    t.push_back(Method<&SSpace>("API_SSpace", "self layer1 datatype1 amount"));
    t.push_back(Method<&SWidth>("API_SWidth", "self layer1 datatype1 amount"));
    t.push_back(Method<&SEnc>("API_SEnc", "self layer1 datatype1 layer2 datatype2 amount"));
    t.push_back(Overloaded(
        Method<&SPACE>("API_SPACE", "self layer1 datatype1 amount kind"),
        Method<&SPACE2>("API_SPACE", "self layer1 datatype1 layer2 datatype2 amount kind")));
    t.push_back(Method<&CSPACE>("API_CSPACE", "self layer1 datatype1 amount"));
    t.push_back(Method<&WIDTH>("API_WIDTH", "self layer1 datatype1 amount kind"));
    t.push_back(Method<&CWIDTH>("API_CWIDTH", "self layer1 datatype1 amount"));
    t.push_back(Method<&Enc>("API_Enc", "self layer1 datatype1 layer2 datatype2 amount kind"));
    t.push_back(Method<&CEnc>("API_CEnc", "self layer1 datatype1 layer2 datatype2 amount"));
    t.push_back(Method<&CreateBiasRuleDB>("API_CreateBiasRuleDB", "self"));
    t.push_back(Method<&CreateHammerRuleDB>("API_CreateHammerRuleDB", "self"));
    t.push_back(Overloaded(
        Method<&ExtractEdges>("API_ExtractEdges", "self layer1 datatype1"),
        Method<&ExtractEdgesAgainst>(
            "API_ExtractEdges", "self layer1 datatype1 layer2 datatype2 layer3 datatype3")));
    t.push_back(Method<&EdgeBias>("API_EdgeBias", "self layer1 datatype1"));
    t.push_back(Method<&ExtractLineEnds>("API_ExtractLineEnds", "self layer1 datatype1"));
    t.push_back(Method<&HammerHead>("API_HammerHead", "self layer1 datatype1"));
    t.push_back(Method<&Holes>("API_Holes", "self layer1 datatype1"));
    t.push_back(Method<&FillHoles>("API_FillHoles", "self layer1 datatype1"));
    t.push_back(Method<&Inverse>("API_Inverse", "self layer1 datatype1"));
    t.push_back(Method<&ResetRange>("API_ResetRange", "self"));
    t.push_back(Method<&ResetRange2>("API_ResetRange2", "self"));
    t.push_back(Method<&AREA>("API_AREA", "self layer1 datatype1"));
    t.push_back(Method<&Length>("API_Length", "self layer1 datatype1 size"));
    t.push_back(Method<&LineEnd>("API_LineEnd", "self layer1 datatype1"));
    t.push_back(Method<&LineEndSide>("API_LineEndSide", "self layer1 datatype1 size1 size2"));
    t.push_back(Method<&NPoints>("API_NPoints", "self layer1 datatype1"));
    t.push_back(Method<&Acute>("API_Acute", "self layer1 datatype1 size"));
    t.push_back(Method<&Offgrid>("API_Offgrid", "self layer1 datatype1 grid size"));
    t.push_back(Method<&Turn90>("API_Turn90", "self layer1 datatype1"));
    t.push_back(Method<&Non90>("API_Non90", "self layer1 datatype1"));
    t.push_back(Method<&Non45>("API_Non45", "self layer1 datatype1 size"));
    t.push_back(Method<&Shift>("API_Shift", "self layer1 datatype1 dx dy"));
    t.push_back(Method<&Rectangle>("API_Rectangle", "self layer1 datatype1"));
    t.push_back(Method<&JogFill>("API_JogFill", "self layer1 datatype1 size"));
    t.push_back(Method<&Density>("API_Density", "self layer1 datatype1 fname"));
    t.push_back(Method<&RepairSmallAcute>("API_FixSmallAcute",
                                          "self layer1 datatype1 layer2 datatype2"));
    t.push_back(Method<&FindSelfCrossings>("API_FindSelfCross", "self layer datatype size"));
    t.push_back(Method<&FixSelfCrossings>("API_FixSelfCross", "self"));
    t.push_back(Method<&FractureVertical>("API_FractureV", "self layer1 datatype1"));
    t.push_back(Method<&SizeUpLayer>("API_SizeUp",
                                     "self layer1 datatype1 layer2 datatype2 amount"));
    t.push_back(Method<&API::BBox>("API_BBox", "self"));
    t.push_back(Method<&EInverse>("API_EInverse", "self layer1 datatype1"));
    t.push_back(Method<&EShift>("API_EShift", "self layer1 datatype1 dist"));
    t.push_back(Overloaded(Method<&Extend>("API_Extend", "self layer1 datatype1 dist"),
                           Method<&ExtendEnds>("API_Extend", "self layer1 datatype1 dist1 dist2")));
    t.push_back(Method<&Expand>("API_Expand", "self layer1 datatype1 dist"));
    t.push_back(Method<&EConnectPartial>("API_EConnectPartial", "self layer1 datatype1"));
    t.push_back(Method<&EConnect>("API_EConnect", "self layer1 datatype1"));
    t.push_back(Method<&HierarchyHandling>("API_HierarchyHandling", "self"));
    t.push_back(Method<&RemoveEnvLayers>("API_RemoveEnvLayers", "self"));
    t.push_back(Method<&HierarchyInverse>("API_HInverse", "self layer1 datatype1 mode"));
    t.push_back(Method<&ExcludeCell>("API_ExcludeCell", "self cname"));
    t.push_back(Method<&ResetExcludeCells>("API_ResetExcludeCells", "self"));
    t.push_back(Method<&ExplodeCell>("API_ExplodeCell", "self cname"));
    t.push_back(Method<&ResetExplodeCells>("API_ResetExplodeCells", "self"));
    t.push_back(Method<&FlattenCell>("API_FlattenCell", "self cname"));
    t.push_back(Method<&ResetFlattenCells>("API_ResetFlattenCells", "self"));
    t.push_back(Method<&FlattenListedCells>("API_FlattenCells", "self"));
    t.push_back(Destructor<&DeleteAPI>("API"));
    t.push_back(ClassCommand("API", kTypeAPI, &DestroyAPI));

    LinkClasses(t);
    return t;
}

}  // namespace

const std::vector<CommandEntry> &CommandList() {
    static const std::vector<CommandEntry> table = BuildCommandList();
    return table;
}
