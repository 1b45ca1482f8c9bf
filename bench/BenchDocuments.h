// Pieces the server benchmarks share: the delta of a new document with two
// lines, as the program saves one.
#pragma once

#include "LoopbackPort.h"
#include "platform/Variant.h"
#include "platform/data/DataPacket.h"

#include <string>

namespace zentar::bench {

// A port nobody listens on now (the kernel's choice for an ephemeral bind).
// A delta inserting one document with two lines.
inline Variant NewDocument(const TLayoutPtr& layout, const std::string& key)
{
    const TRecordLayout& l = *layout;
    size_t nested = static_cast<size_t>(l.IndexOf("qryBody"));
    const TRecordLayout& ll = *l.fields[nested].nested;
    TDataPacket d;
    d.kind = TPacketKind::Delta;
    d.layout = layout;
    d.rows = std::make_shared<TRowSet>();
    auto head = std::make_unique<TDataRow>();
    head->status = usInserted;
    head->id = 1;
    head->values.Reset(l.fields.size());
    for (size_t i = 0; i < l.fields.size(); ++i)
        head->values.SetUnassigned(i);
    head->values.SetText(static_cast<size_t>(l.IndexOf("TJ001")), key);
    head->values.SetText(static_cast<size_t>(l.IndexOf("TJ003")), "1");
    head->values.SetInt(static_cast<size_t>(l.IndexOf("FLAG")), 1);
    auto lines = std::make_shared<TRowSet>();
    for (int i = 1; i <= 2; ++i) {
        auto line = std::make_unique<TDataRow>();
        line->status = usInserted;
        line->id = static_cast<uint32_t>(1 + i);
        line->values.Reset(ll.fields.size());
        for (size_t c = 0; c < ll.fields.size(); ++c)
            line->values.SetUnassigned(c);
        line->values.SetText(static_cast<size_t>(ll.IndexOf("TK001")), key);
        line->values.SetText(static_cast<size_t>(ll.IndexOf("TK002")), "000" + std::to_string(i));
        line->values.SetText(static_cast<size_t>(ll.IndexOf("TK003")), "C001");
        line->values.SetInt(static_cast<size_t>(ll.IndexOf("FLAG")), 1);
        lines->rows.push_back(std::move(line));
    }
    head->values.SetNested(nested, lines);
    d.rows->rows.push_back(std::move(head));
    return PacketToVariant(d);
}


}  // namespace zentar::bench
