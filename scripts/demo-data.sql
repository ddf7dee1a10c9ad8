-- The demo database: a small coffee shop with customers, products, orders, order lines and a
-- view. scripts/run loads it into vaultrix_demo with the stock client:
--   mariadb vaultrix_demo < scripts/demo-data.sql
-- Rows are made by the server from its sequence tables (seq_1_to_N), so the file stays small and
-- every load gives the same data. Varied column kinds, NULLs and non-ASCII text on purpose.

SET NAMES utf8mb4;
SET FOREIGN_KEY_CHECKS = 0;
DROP VIEW IF EXISTS order_totals;
DROP TABLE IF EXISTS order_lines, orders, products, customers;
SET FOREIGN_KEY_CHECKS = 1;

CREATE TABLE customers (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    name VARCHAR(80) NOT NULL,
    email VARCHAR(120) NULL,
    city VARCHAR(60) NULL,
    country CHAR(2) NOT NULL,
    birthday DATE NULL,
    vip TINYINT(1) NOT NULL DEFAULT 0,
    created_at DATETIME(3) NOT NULL,
    notes TEXT NULL,
    KEY customers_city (city)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

CREATE TABLE products (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    sku CHAR(8) NOT NULL,
    name VARCHAR(100) NOT NULL,
    category ENUM('coffee', 'tea', 'pastry', 'merch') NOT NULL,
    tags SET('organic', 'fairtrade', 'vegan', 'seasonal') NULL,
    price DECIMAL(8, 2) NOT NULL,
    weight_kg FLOAT NULL,
    stock SMALLINT NOT NULL,
    attributes JSON NULL,
    thumbnail BLOB NULL,
    UNIQUE KEY products_sku (sku)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

CREATE TABLE orders (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    customer_id INT UNSIGNED NOT NULL,
    ordered_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    status ENUM('new', 'paid', 'shipped', 'cancelled') NOT NULL DEFAULT 'new',
    pickup_after TIME NULL,
    shipped_on DATE NULL,
    comment VARCHAR(255) NULL,
    CONSTRAINT orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

CREATE TABLE order_lines (
    order_id INT UNSIGNED NOT NULL,
    line_no TINYINT UNSIGNED NOT NULL,
    product_id INT UNSIGNED NOT NULL,
    quantity SMALLINT UNSIGNED NOT NULL,
    unit_price DECIMAL(8, 2) NOT NULL,
    discount DOUBLE NULL,
    PRIMARY KEY (order_id, line_no),
    CONSTRAINT order_lines_order FOREIGN KEY (order_id) REFERENCES orders (id),
    CONSTRAINT order_lines_product FOREIGN KEY (product_id) REFERENCES products (id)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- 1,200 customers from 14 first names, 12 family names and 9 cities (one of them unknown).
INSERT INTO customers (name, email, city, country, birthday, vip, created_at, notes)
SELECT CONCAT(ELT(1 + seq % 14, 'Zoë', 'Søren', 'Małgorzata', 'José', 'Björk', 'Chloé', 'Jürgen', '美咲',
                  'Дмитрий', 'Αλέξης', 'Ngọc', 'İlkay', 'Siobhán', 'Åsa'),
              ' ',
              ELT(1 + seq % 12, 'Müller', 'Østergaard', 'Nowak', 'García', 'O''Brien', 'Dubois', 'Šťastný',
                  '山田', 'Иванов', 'Παπαδόπουλος', 'Nguyễn', 'Yılmaz')),
       IF(seq % 9 = 0, NULL, CONCAT('customer', seq, '@example.org')),
       ELT(1 + seq % 9, 'Zürich', 'Kraków', 'São Paulo', 'Reykjavík', 'Tōkyō', 'Москва', 'Αθήνα', 'Hà Nội', NULL),
       ELT(1 + seq % 9, 'CH', 'PL', 'BR', 'IS', 'JP', 'RU', 'GR', 'VN', 'DE'),
       IF(seq % 4 = 0, NULL, DATE('1950-01-01') + INTERVAL (seq * 7919) % 20000 DAY),
       seq % 10 = 0,
       TIMESTAMP('2023-01-01 08:00:00') + INTERVAL seq * 26281123000 MICROSECOND,
       CASE seq % 7
           WHEN 0 THEN 'Prefers oat milk ☕'
           WHEN 3 THEN 'Says "hello" in every order;\nleaves a tip'
           WHEN 5 THEN 'Birthday discount 🎂 – 10 %'
           ELSE NULL
       END
FROM seq_1_to_1200;

-- 60 products: 12 kinds in 5 sizes.
INSERT INTO products (sku, name, category, tags, price, weight_kg, stock, attributes, thumbnail)
SELECT CONCAT('VX', LPAD(seq, 6, '0')),
       CONCAT(ELT(1 + seq % 12, 'Espresso Crème', 'Café de Olla', 'Matcha 抹茶', 'Rooibos', 'Croissant',
                  'Pão de queijo', 'Tasse «Vaultrix»', 'Kanelbulle', 'Earl Grey', 'Flat White', 'Baklava',
                  'Tote bag'),
              ' – ', ELT(1 + seq % 5, 'S', 'M', 'L', 'XL', '1 kg')),
       ELT(1 + seq % 12, 'coffee', 'coffee', 'tea', 'tea', 'pastry', 'pastry', 'merch', 'pastry', 'tea',
           'coffee', 'pastry', 'merch'),
       ELT(1 + seq % 6, 'organic', 'organic,fairtrade', NULL, 'vegan', '', 'seasonal,vegan'),
       ROUND(1.5 + (seq * 37) % 400 / 10, 2),
       IF(seq % 5 = 4, NULL, 0.125 * (1 + seq % 8)),
       CAST((seq * 13) % 500 AS SIGNED) - 20,
       IF(seq % 3 = 0, NULL, JSON_OBJECT('origin', ELT(1 + seq % 4, 'Colombia', 'Ethiopia', 'Japan', 'Sri Lanka'),
                                         'roast', seq % 5, 'decaf', seq % 7 = 0)),
       IF(seq % 4 = 0, NULL, UNHEX(CONCAT(MD5(seq), SHA1(seq))))
FROM seq_1_to_60;

-- 2,500 orders by customers spread over the list.
INSERT INTO orders (customer_id, ordered_at, status, pickup_after, shipped_on, comment)
SELECT 1 + (seq * 7) % 1200,
       TIMESTAMP('2024-01-01 07:00:00') + INTERVAL seq * 211 MINUTE,
       ELT(1 + seq % 4, 'new', 'paid', 'shipped', 'cancelled'),
       IF(seq % 3 = 0, NULL, SEC_TO_TIME(25200 + (seq * 900) % 43200)),
       IF(seq % 4 = 2, DATE('2024-01-02') + INTERVAL seq * 211 DIV 1440 DAY, NULL),
       CASE seq % 11 WHEN 0 THEN 'Bitte klingeln' WHEN 4 THEN 'À emporter' WHEN 8 THEN '' ELSE NULL END
FROM seq_1_to_2500;

-- One to four lines per order, about 6,250 in all.
INSERT INTO order_lines (order_id, line_no, product_id, quantity, unit_price, discount)
SELECT o.seq, l.seq, p.id, 1 + (o.seq + l.seq) % 6, p.price,
       IF((o.seq + l.seq) % 5 = 0, 0.1 * (1 + o.seq % 3), NULL)
FROM seq_1_to_2500 AS o
JOIN seq_1_to_4 AS l ON l.seq <= 1 + o.seq % 4
JOIN products AS p ON p.id = 1 + (o.seq * 3 + l.seq * 11) % 60;

CREATE VIEW order_totals AS
SELECT o.id AS order_id, c.name AS customer, o.status,
       ROUND(SUM(l.quantity * l.unit_price * (1 - COALESCE(l.discount, 0))), 2) AS total
FROM orders AS o
JOIN customers AS c ON c.id = o.customer_id
JOIN order_lines AS l ON l.order_id = o.id
GROUP BY o.id, c.name, o.status;
